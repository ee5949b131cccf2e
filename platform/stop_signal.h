// Requests to stop the program: SIGINT and SIGTERM on Linux; Ctrl-C,
// Ctrl-Break and closing the console on Windows.
#pragma once

#include "udp_socket.h"

#include <string>

namespace vyr::platform {

// From now on a stop request makes stopWaitHandle() readable (POLLIN), so a
// loop waiting in pollSockets ends its wait. False with `error` on failure.
bool installStopSignal(std::string& error);
SocketHandle stopWaitHandle();

// Writing to a closed pipe or socket fails with an error instead of ending the
// process (SIGPIPE ignored on Linux; Windows has no such signal).
void ignoreBrokenPipes();

} // namespace vyr::platform
