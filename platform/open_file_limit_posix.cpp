/*
 * Raises the soft limit on open files to the number asked for when it is lower and the hard limit
 * leaves room.
 */
#include "open_file_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace vyr::platform {

std::string ensureOpenFiles(std::size_t needed)
{
    const auto wanted = static_cast<rlim_t>(needed);
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= wanted)
        return {};
    // With 5000 needed and a soft limit of 1024, a hard limit of 4096 ends here with a message;
    // one of 8192 lets the soft limit become 5000.
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < wanted)
        return std::to_string(needed) + " open files are needed, the limit is " + std::to_string(lim.rlim_max) +
               " (ulimit -n)";
    lim.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0)
        return std::string("cannot raise the open-file limit: ") + std::strerror(errno);
    return {};
}

} // namespace vyr::platform
