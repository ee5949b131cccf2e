// Reading a password typed at the terminal, without echo.
#pragma once

#include <optional>
#include <string>

namespace vyr::cli {

// Prompts on the console (/dev/tty, or the Windows console) and reads one line
// with echo off (restored afterwards); nullopt with the reason when there is
// no console or nothing was typed.
std::optional<std::string> promptPassword(const std::string& prompt, std::string& error);

} // namespace vyr::cli
