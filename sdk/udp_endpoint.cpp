#include "udp_endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vyr::sdk {

namespace {

// Room in the kernel for a burst of answers: a thousand DEVICE datagrams
// arriving within the terminals' reply spread must not overflow the queue.
// The system caps it at its own limit (net.core.rmem_max).
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
// Larger than any datagram of the protocol, so an over-long one shows as such.
constexpr std::size_t kCallBufferBytes = 65536;
// Sockets a thread keeps between its calls: one, and one for a call made
// while another runs (a callback's); more would only hold descriptors.
constexpr std::size_t kSparesPerThread = 2;

// The calling thread's spare call sockets, closed when the thread ends.
thread_local std::vector<std::unique_ptr<CallSocket::Parts>> spareCallSockets;

std::string failure(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

} // namespace

std::optional<in_addr> parseDottedQuad(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    char copy[16];
    const std::size_t length = strnlen(text, sizeof copy);
    if (length == sizeof copy) // "255.255.255.255" is the longest: 15
        return std::nullopt;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    in_addr address{};
    if (inet_pton(AF_INET, copy, &address) != 1)
        return std::nullopt;
    return address;
}

UdpEndpoint::~UdpEndpoint()
{
    for (int fd : {socket_, wakeRead_, wakeWrite_})
        if (fd != -1)
            ::close(fd);
}

bool UdpEndpoint::open(std::string& error, Use use)
{
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ == -1) {
        error = failure("socket");
        return false;
    }
    const int on = 1;
    if (setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        error = failure("SO_BROADCAST");
        return false;
    }
    // A smaller queue than asked for only costs retransmissions; not fatal.
    const int bytes = kReceiveBufferBytes;
    if (use == Use::Searches)
        (void)setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        error = failure("bind");
        return false;
    }
    if (!setNonBlocking(socket_)) {
        error = failure("fcntl");
        return false;
    }
    if (use == Use::OneCall)
        return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = failure("pipe");
        return false;
    }
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    return true;
}

UdpEndpoint::SendResult UdpEndpoint::sendTo(in_addr address, std::uint16_t port,
                                            std::span<const std::uint8_t> datagram) const
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = address;
    to.sin_port = htons(port);
    for (;;) {
        const ssize_t sent = ::sendto(socket_, datagram.data(), datagram.size(), 0,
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

UdpEndpoint::WaitResult UdpEndpoint::wait(std::chrono::milliseconds timeout) const
{
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int ms = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
    const int ready = ::poll(fds, 2, ms);
    if (ready == 0)
        return WaitResult::TimedOut;
    if (ready < 0)
        return errno == EINTR ? WaitResult::TimedOut : WaitResult::Error;
    if (fds[1].revents != 0)
        return WaitResult::Woken;
    return WaitResult::Datagram;
}

std::optional<UdpEndpoint::Received> UdpEndpoint::receive(std::span<std::uint8_t> buffer) const
{
    Received r;
    socklen_t fromSize = sizeof r.from;
    // MSG_TRUNC: the real size comes back, so an over-long datagram is seen as such.
    const ssize_t size = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&r.from), &fromSize);
    if (size < 0 || fromSize != sizeof r.from || r.from.sin_family != AF_INET)
        return std::nullopt;
    r.size = static_cast<std::size_t>(size);
    return r;
}

void UdpEndpoint::wake() const
{
    const char one = 1;
    // A full pipe already holds a wake-up; nothing is lost when this write fails.
    (void)!::write(wakeWrite_, &one, 1);
}

void UdpEndpoint::drainWakes() const
{
    char sink[64];
    while (::read(wakeRead_, sink, sizeof sink) > 0) {
    }
}

CallSocket::CallSocket()
{
    if (!spareCallSockets.empty()) {
        parts_ = std::move(spareCallSockets.back());
        spareCallSockets.pop_back();
        return;
    }
    auto parts = std::make_unique<Parts>();
    if (!parts->endpoint.open(error_, UdpEndpoint::Use::OneCall))
        return;
    parts->buffer.resize(kCallBufferBytes);
    parts_ = std::move(parts);
}

CallSocket::~CallSocket()
{
    if (parts_ && spareCallSockets.size() < kSparesPerThread) {
        try {
            spareCallSockets.push_back(std::move(parts_));
        } catch (...) {
            // No room to keep it: it is closed instead.
        }
    }
}

} // namespace vyr::sdk
