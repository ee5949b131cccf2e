// Who runs the program and on which machine, as the history records them:
// the login name and the host name, in UTF-8.
#pragma once

#include <string>

namespace vyr::platform {

// The machine's name; empty when the system does not say it.
std::string hostName();
// The user's login name; the numeric user id (Linux) or empty (Windows) when
// no name is found.
std::string loginName();

} // namespace vyr::platform
