// Berkeley sockets (Linux).
#include "udp_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vyr::platform {

bool startSockets()
{
    return true;
}

SocketHandle openUdpSocket(std::string& error)
{
    // The flags are part of the call that makes the socket, so there is no moment at which a child
    // started by another thread could inherit it. A failed call gives -1, which is kNoSocket here
    // and is returned as it is.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        error = socketFailure("cannot open a UDP socket");
    return fd;
}

void closeSocket(SocketHandle socket)
{
    // Accepting kNoSocket lets the WakeSignal destructor run on an object that was never opened.
    if (socket != kNoSocket)
        ::close(socket);
}

bool setSocketOption(SocketHandle socket, int level, int option, int value)
{
    return ::setsockopt(socket, level, option, &value, sizeof value) == 0;
}

bool bindSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port, std::string& error)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(address);
    at.sin_port = htons(port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0)
        return true;
    // Read before the calls below, which may change errno.
    const bool notOurs = errno == EADDRNOTAVAIL;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &at.sin_addr, text, sizeof text);
    error = socketFailure(std::string("cannot bind ") + text + ":" + std::to_string(port));
    if (notOurs)
        error += " (this machine does not own that address)";
    return false;
}

std::string socketFailure(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

SendResult sendDatagram(SocketHandle socket, const sockaddr_in& to, std::span<const std::uint8_t> datagram)
{
    // Only a send interrupted by a signal goes round again; every other outcome returns. An empty
    // datagram sends 0 bytes, which equals its size and counts as Sent.
    for (;;) {
        const ssize_t sent = ::sendto(socket, datagram.data(), datagram.size(), MSG_DONTWAIT,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent == static_cast<ssize_t>(datagram.size()))
            return SendResult::Sent;
        if (sent == -1 && errno == EINTR)
            continue;
        if (sent == -1 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == ENOMEM))
            return SendResult::Lost;
        return SendResult::Refused;
    }
}

std::optional<Received> receiveDatagram(SocketHandle socket, std::span<std::uint8_t> buffer)
{
    Received r;
    iovec iov{buffer.data(), buffer.size()};
    // Room for the one control message this code reads. It arrives only on a socket prepared with
    // askForDestination; otherwise the loop below finds nothing and destination stays empty.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &r.from;
    msg.msg_namelen = sizeof r.from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_TRUNC: the real size comes back, so an over-long datagram is seen as such.
    const ssize_t size = ::recvmsg(socket, &msg, MSG_TRUNC | MSG_DONTWAIT);
    // An interrupted or failed receive looks the same to the caller as an empty queue. A sender
    // address that is not a complete IPv4 one is dropped too.
    if (size < 0 || msg.msg_namelen != sizeof r.from || r.from.sin_family != AF_INET)
        return std::nullopt;
    // A 150-byte datagram in a 100-byte buffer gives 150 here with only 100 bytes stored, so
    // callers must compare size with their buffer before reading. An empty datagram gives 0, which
    // is still a result and not nullopt.
    r.size = static_cast<std::size_t>(size);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            // Copied out because the data inside a control message need not be aligned for
            // in_pktinfo.
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            r.destination = ntohl(info.ipi_addr.s_addr);
        }
    return r;
}

bool askForDestination(SocketHandle socket)
{
    return setSocketOption(socket, IPPROTO_IP, IP_PKTINFO, 1);
}

int pollSockets(pollfd* entries, std::size_t count, int timeoutMs)
{
    const int ready = ::poll(entries, count, timeoutMs);
    if (ready < 0 && errno == EINTR)
        return 0;
    return ready;
}

WakeSignal::~WakeSignal()
{
    closeSocket(read_);
    closeSocket(write_);
}

bool WakeSignal::open(std::string& error)
{
    int fds[2];
    // Both ends must be non-blocking: wake() may not stall inside a signal handler, and drain()
    // relies on a read that fails once the pipe is empty.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = socketFailure("pipe");
        return false;
    }
    read_ = fds[0];
    write_ = fds[1];
    return true;
}

void WakeSignal::wake() const
{
    const int saved = errno; // may run in a signal handler
    const char one = 1;
    // A full pipe already holds a wake-up; nothing is lost when this write fails.
    (void)!::write(write_, &one, 1);
    errno = saved;
}

void WakeSignal::drain() const
{
    char sink[64];
    // Reads until the pipe is empty, so several wake-ups before one drain() count as one.
    while (::read(read_, sink, sizeof sink) > 0) {
    }
}

} // namespace vyr::platform
