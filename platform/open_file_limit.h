// Room for many open sockets in one process.
#pragma once

#include <cstddef>
#include <string>

namespace vyr::platform {

// Makes sure the process may hold `needed` open files and sockets: raises the
// soft limit (ulimit -n) on Linux; Windows has no such per-process limit.
// Returns "" or why it cannot be had.
std::string ensureOpenFiles(std::size_t needed);

} // namespace vyr::platform
