// Reading a password typed at the console, without echo: /dev/tty with echo
// off on Linux, the Windows console (CONIN$) with ENABLE_ECHO_INPUT off.
#pragma once

#include <optional>
#include <string>

namespace vyr::platform {

// Shows `prompt` and reads one line with echo off (restored afterwards);
// nullopt with `noConsole` set when there is no console to type on, or with
// `error` set when its echo cannot be turned off.
std::optional<std::string> readPasswordWithoutEcho(const std::string& prompt, bool& noConsole,
                                                   std::string& error);

} // namespace vyr::platform
