// The program's one way into the device library. The window and the editor
// call through here; tests replace entries to see exactly what would be handed
// to the library, without a terminal.
#pragma once

#include "korv_sdk.h"

#include <cstdint>
#include <functional>

namespace vyr {

struct SdkCalls {
    std::function<int()> initialize;
    std::function<int()> startWork;
    std::function<int(DiscoveryCallback, void*, const char* const*)> startSearchDevice;
    std::function<int(const char*, DevInfo*)> searchDeviceByIp;
    std::function<int(DevConfigCmd*, int)> configDevice;
    std::function<int(DevCustomCmd*, int)> customDevice;
    // Where commands naming a number go; an empty entry counts as not known.
    std::function<int(std::int32_t, char*, int)> deviceAddress;
    // The identity of a number's terminal (32 hex digits); an empty entry counts as not known.
    std::function<int(int, char*)> deviceIdentity;
    // Locked terminals: the password the library uses for a terminal (by its
    // address), forgetting it, whether a terminal is locked, and setting,
    // changing or removing a terminal's own password.
    std::function<int(const char*, const char*)> setPassword;
    std::function<int(const char*)> forgetPassword;
    std::function<int(int)> isDeviceLocked;
    std::function<int(int, const char*)> setAdminPassword;
    // An open terminal's setup code for its first password ("": consent to go without one).
    std::function<int(const char*, const char*)> setSetupCode;
    // Where the library reports a second address claiming a terminal's identity in a search.
    std::function<int(AddressConflictCallback, void*)> setAddressConflictCallback;
};

// The entries in use; they start as the library's own functions.
SdkCalls& sdkCalls();

// The library's own functions, for restoring after a test.
SdkCalls realSdkCalls();

} // namespace vyr
