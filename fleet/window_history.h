// The window's commands in the same history as vyrctl's: each section Set,
// Sync Time, Reset All and console command the editor hands to the device
// library is recorded with the library's result and the origin "window".
// The database opens on the first command (History::defaultLocation, or the
// server the window's setting names); a problem with it is written once to
// standard error and never stops the command.
#pragma once

#include "korv_sdk.h"

#include <string>

namespace vyr::fleet {

// The shared history server the window's setting names (empty: the
// default, $VYR_HISTORY_URL or none); the next command opens it.
void setWindowHistoryServer(const std::string& url);

// After KORVEXSDK_ConfigDevice returned `result` for `cmd`; `deviceNo` is the
// terminal's device ID as the window shows it.
void recordWindowCommand(const DevConfigCmd& cmd, const std::string& deviceNo, int result);

// After KORVEXSDK_CustomDevice returned `result`; password values are masked.
void recordWindowCustom(const DevCustomCmd& cmd, const std::string& deviceNo, int result);

} // namespace vyr::fleet
