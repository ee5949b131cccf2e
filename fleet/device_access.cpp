/*
 * Binds the fleet code to the device library and puts the library's result codes into words.
 * realDeviceAccess fills the table of callable entries, startLibrary brings the library up through
 * such a table, and resultText turns a result code into the phrase a person reads. No state is
 * kept here.
 */
#include "device_access.h"

namespace vyr::fleet {

DeviceAccess realDeviceAccess()
{
    DeviceAccess a;
    // The main calls come through the program's seam; the four below are bound straight to the
    // library's functions.
    a.calls = sdkCalls();
    a.identity = KORVEXSDK_GetDeviceIdentity;
    a.address = KORVEXSDK_GetDeviceAddress;
    a.setPassword = KORVEXSDK_SetPassword;
    a.isLocked = KORVEXSDK_IsDeviceLocked;
    return a;
}

int startLibrary(const DeviceAccess& access)
{
    // Work starts only after initialize has reported KORV_OK; a failed initialize is returned as
    // it is, with startWork not called.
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
    case KORV_ERR_TOO_MANY_DEVICES:
        return "too many terminals for the library";
    case KORV_ERR_NOT_UNDERSTOOD:
        return "refused: not understood";
    case KORV_ERR_WRONG_TERMINAL:
        return "refused: another terminal answers at this address";
    case KORV_ERR_ANSWER_TOO_LARGE:
        return "refused: answer too large";
    case KORV_ERR_IMPOSTOR:
        return "impostor: the host that answered is not the locked terminal it claims to be";
    case KORV_ERR_VERSION:
        return "protocol version not understood";
    case KORV_ERR_TRY_LATER:
        return "terminal busy, try later";
    case KORV_ERR_SETUP_CODE_NEEDED:
        return "setup code needed for the first password";
    case KORV_ERR_NO_SETUP_CODE:
        return "terminal takes no setup code (earlier version); first password not sent";
    case KORV_ERR_WRONG_SETUP_CODE:
        return "wrong setup code";
    default:
        // A code without a phrase of its own keeps its number, so it can still be looked up.
        return "error " + std::to_string(result);
    }
}

} // namespace vyr::fleet
