// What reached the terminals, seen from outside the window program: the
// driver asks them itself through korv_sdk.dll, and reads what vyr_terminal
// logged of the commands it applied.
#pragma once

#include "korv_sdk.h"

#include <optional>
#include <string>
#include <vector>

namespace vyr::window_driver {

// The terminal's record as it answers the driver's own query now; nothing
// when it does not answer (the reason in `error`).
std::optional<DevInfo> askTerminal(const std::string& address, std::string* error = nullptr);

// What vyr_terminal's log (its standard output, in a file) says about the
// terminal at `address`, one entry per line, without the address: "applied
// base info", "wrong password", ...
std::vector<std::string> loggedAbout(const std::wstring& logPath, const std::string& address);

} // namespace vyr::window_driver
