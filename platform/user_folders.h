// Where a user's own data lives, and the environment read as UTF-8.
#pragma once

#include <optional>
#include <string>

namespace vyr::platform {

// An environment variable's value in UTF-8 (_wgetenv on Windows); nullopt
// when unset or empty.
std::optional<std::string> environmentText(const char* name);

// The folder for the user's records and state, without a final separator:
// $XDG_DATA_HOME (when absolute), else $HOME/.local/share on Linux;
// %LOCALAPPDATA% on Windows. "." when none of them is set.
std::string userDataFolder();

// The separator between a folder and a name: '/' on Linux, '\\' on Windows
// (which takes '/' as well).
char pathSeparator();

} // namespace vyr::platform
