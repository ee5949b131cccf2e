#include "sdk_calls.h"

namespace vyr {

SdkCalls realSdkCalls()
{
    SdkCalls calls;
    calls.initialize = KORVEXSDK_Initialize;
    calls.startWork = KORVEXSDK_StartWork;
    calls.startSearchDevice = KORVEXSDK_StartSearchDevice;
    calls.searchDeviceByIp = KORVEXSDK_SearchDeviceByIp;
    calls.configDevice = KORVEXSDK_ConfigDevice;
    calls.customDevice = KORVEXSDK_CustomDevice;
    calls.deviceAddress = KORVEXSDK_GetDeviceAddress;
    // Until the library can lock terminals, every terminal is open and a
    // password has nowhere to go.
    calls.setPassword = [](const char*, const char*) { return static_cast<int>(KORV_ERR_INTERNAL); };
    calls.forgetPassword = [](const char*) { return static_cast<int>(KORV_OK); };
    calls.isDeviceLocked = [](int) { return 0; };
    calls.setAdminPassword = [](int, const char*) { return static_cast<int>(KORV_ERR_INTERNAL); };
    calls.setAddressConflictCallback = KORVEXSDK_SetAddressConflictCallback;
    return calls;
}

SdkCalls& sdkCalls()
{
    static SdkCalls calls = realSdkCalls();
    return calls;
}

} // namespace vyr
