// The device library as the fleet uses it: the program's seam in front of the
// library (sdk_calls.h) plus the calls beyond the six. Tests can hand in their
// own entries; the real ones are the library's.
#pragma once

#include "korv_sdk.h"
#include "sdk_calls.h"

#include <functional>
#include <string>

namespace vyr::fleet {

struct DeviceAccess {
    SdkCalls calls;
    // KORVEXSDK_GetDeviceIdentity.
    std::function<int(int, char*)> identity;
    // KORVEXSDK_GetDeviceAddress: the address a number's commands go to.
    std::function<int(int, char*, int)> address;
    // KORVEXSDK_SetPassword: a password for one terminal (address or identity).
    std::function<int(const char* target, const char* password)> setPassword;
    // KORVEXSDK_IsDeviceLocked: 1 locked, 0 open, negative unknown.
    std::function<int(int)> isLocked;
};

// The library's own functions, taken from the program's seam as it is now.
DeviceAccess realDeviceAccess();

// Initialize and StartWork once; KORV_OK or the failing call's result.
int startLibrary(const DeviceAccess& access);

// "no answer", "refused", "password needed", ... for a library result.
std::string resultText(int result);

} // namespace vyr::fleet
