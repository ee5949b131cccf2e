// Tests that talk over the network run only inside a private network
// namespace (scripts/netns-run), and each such test program then moves into a
// namespace of its own so programs that ctest runs side by side cannot hear
// each other's terminals on the shared port.
#pragma once

#include <string>

namespace vyr::testing_support {

// Empty when the program is in a private network (no interface up but
// loopback) and has moved into a namespace of its own with loopback up;
// otherwise why the test must be skipped. Safe to call more than once; the
// move happens on the first call, which must come before any thread starts.
std::string enterPrivateNetwork();

// Runs a shell command line; its exit status (or -1).
int shell(const std::string& command);

} // namespace vyr::testing_support
