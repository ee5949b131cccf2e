/*
 * Fills a table of callables with the library's functions and keeps one shared, changeable copy
 * for callers.
 */
#include "sdk_calls.h"

namespace vyr {

// Builds a new table on each call, so assigning the result to sdkCalls() undoes every replacement.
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
    calls.deviceIdentity = [](int number, char* hex) { return KORVEXSDK_GetDeviceIdentity(number, hex); };
    calls.setPassword = KORVEXSDK_SetPassword;
    calls.forgetPassword = KORVEXSDK_ForgetPassword;
    calls.isDeviceLocked = KORVEXSDK_IsDeviceLocked;
    calls.setAdminPassword = KORVEXSDK_SetAdminPassword;
    calls.setSetupCode = KORVEXSDK_SetSetupCode;
    calls.setAddressConflictCallback = KORVEXSDK_SetAddressConflictCallback;
    return calls;
}

SdkCalls& sdkCalls()
{
    // Initialised once, on first use, even if threads race; replacing entries afterwards takes no
    // lock.
    static SdkCalls calls = realSdkCalls();
    return calls;
}

} // namespace vyr
