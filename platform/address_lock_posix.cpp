/*
 * Claims the name by binding a Unix datagram socket to it and keeping the descriptor open in
 * handle_; no data passes through, and closing it, by release() or at process end, frees the name.
 */
#include "address_lock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vyr::platform {

void NamedLock::release()
{
    if (handle_ != -1)
        ::close(static_cast<int>(handle_));
    handle_ = -1;
}

NamedLock::Result NamedLock::take(const std::string& name, std::string& error)
{
    release();
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("cannot open a lock socket: ") + std::strerror(errno);
        return Result::Failed;
    }
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof sa.sun_path - 2);
    std::memcpy(sa.sun_path + 1, name.data(), length);
    // In an abstract name, marked by the zero byte at sun_path[0], trailing zeros would count too,
    // so the size stops at the last byte used: 5 characters give 2 + 1 + 5 = 8.
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), size) != 0) {
        // Noted before close(), which may change errno.
        const bool held = errno == EADDRINUSE;
        if (!held)
            error = std::string("cannot take the lock: ") + std::strerror(errno);
        ::close(fd);
        return held ? Result::HeldElsewhere : Result::Failed;
    }
    handle_ = fd;
    return Result::Taken;
}

} // namespace vyr::platform
