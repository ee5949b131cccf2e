#include "device_access.h"

namespace vyr::fleet {

DeviceAccess realDeviceAccess()
{
    DeviceAccess a;
    a.calls = sdkCalls();
    a.identity = KORVEXSDK_GetDeviceIdentity;
    a.address = KORVEXSDK_GetDeviceAddress;
    // The lock work adds KORVEXSDK_SetPassword to the library; it goes here.
    return a;
}

int startLibrary(const DeviceAccess& access)
{
    const int init = access.calls.initialize();
    if (init != KORV_OK)
        return init;
    return access.calls.startWork();
}

std::string resultText(int result)
{
    switch (result) {
    case KORV_OK:
        return "ok";
    case KORV_ERR_NOT_STARTED:
        return "device library not started";
    case KORV_ERR_INVALID_ARG:
        return "invalid request";
    case KORV_ERR_NO_ANSWER:
        return "no answer";
    case KORV_ERR_UNKNOWN_DEVICE:
        return "unknown terminal";
    case KORV_ERR_SOCKET:
        return "network refused";
    case KORV_ERR_REJECTED:
        return "refused";
    case KORV_ERR_INTERNAL:
        return "device library failure";
    case KORV_ERR_PASSWORD_NEEDED:
        return "password needed";
    case KORV_ERR_WRONG_PASSWORD:
        return "wrong password";
    default:
        return "error " + std::to_string(result);
    }
}

} // namespace vyr::fleet
