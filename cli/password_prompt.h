// Reading a password typed at the terminal, without echo.
#pragma once

#include <optional>
#include <string>

namespace vyr::cli {

// Prompts on /dev/tty and reads one line with echo off (restored afterwards,
// also after Ctrl-C); nullopt with the reason when there is no terminal.
std::optional<std::string> promptPassword(const std::string& prompt, std::string& error);

} // namespace vyr::cli
