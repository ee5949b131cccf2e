#include "udp_endpoint.h"

#include <cstring>
#if defined(_WIN32)
#include <mutex>
#endif

namespace vyr::sdk {

namespace {

// Room in the kernel for a burst of answers: a thousand DEVICE datagrams
// arriving within the terminals' reply spread must not overflow the queue.
// The system caps it at its own limit (net.core.rmem_max).
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
// Larger than any datagram of the protocol, so an over-long one shows as such.
constexpr std::size_t kCallBufferBytes = 65536;
#if !defined(_WIN32)
// Sockets a thread keeps between its calls: one, and one for a call made
// while another runs (a callback's); more would only hold descriptors.
constexpr std::size_t kSparesPerThread = 2;
// The calling thread's spare call sockets, closed when the thread ends.
thread_local std::vector<std::unique_ptr<CallSocket::Parts>> spareCallSockets;
#else
// Not per thread in the Windows DLL: there a thread_local's destructor runs at
// thread exit under the loader lock, and closing sockets from it left threads
// that never ended (vyrctl.exe with --parallel did not exit under Wine). The
// process keeps its spare call sockets in one list instead, which is never
// destroyed (the system closes them with the process), so no socket is ever
// closed at thread or process exit. A call takes a spare and gives it back,
// like a thread on Linux; a socket may serve another thread's next call, with
// at most the few datagrams of an earlier call in its queues. Opening a socket
// costs far more there (under Wine, each step is a trip to its server: about
// 0.45 ms of a 0.7 ms query before this list). As many spares as the most
// calls vyrctl runs at once (--parallel 256).
constexpr std::size_t kSharedSpares = 256;
struct SharedSpares {
    std::mutex mutex;
    std::vector<std::unique_ptr<CallSocket::Parts>> parts;
};
SharedSpares& sharedSpares()
{
    static auto* const spares = new SharedSpares; // reachable, never destroyed
    return *spares;
}
#endif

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
    platform::closeSocket(socket_);
}

bool UdpEndpoint::open(std::string& error, Use use)
{
    socket_ = platform::openUdpSocket(error);
    if (socket_ == platform::kNoSocket)
        return false;
    if (!platform::setSocketOption(socket_, SOL_SOCKET, SO_BROADCAST, 1)) {
        error = platform::socketFailure("SO_BROADCAST");
        return false;
    }
    // A smaller queue than asked for only costs retransmissions; not fatal.
    if (use == Use::Searches)
        (void)platform::setSocketOption(socket_, SOL_SOCKET, SO_RCVBUF, kReceiveBufferBytes);
    if (!platform::bindSocket(socket_, INADDR_ANY, 0, error))
        return false;
    if (use == Use::OneCall)
        return true;
    auto wakes = std::make_unique<platform::WakeSignal>();
    if (!wakes->open(error))
        return false;
    wakes_ = std::move(wakes);
    return true;
}

UdpEndpoint::SendResult UdpEndpoint::sendTo(in_addr address, std::uint16_t port,
                                            std::span<const std::uint8_t> datagram) const
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = address;
    to.sin_port = htons(port);
    return platform::sendDatagram(socket_, to, datagram);
}

UdpEndpoint::WaitResult UdpEndpoint::wait(std::chrono::milliseconds timeout) const
{
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakes_ ? wakes_->waitHandle() : platform::kNoSocket, POLLIN, 0}};
    const int ms = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
    const int ready = platform::pollSockets(fds, wakes_ ? 2 : 1, ms);
    if (ready == 0)
        return WaitResult::TimedOut;
    if (ready < 0)
        return WaitResult::Error;
    if (wakes_ && fds[1].revents != 0)
        return WaitResult::Woken;
    return WaitResult::Datagram;
}

std::optional<UdpEndpoint::Received> UdpEndpoint::receive(std::span<std::uint8_t> buffer) const
{
    return platform::receiveDatagram(socket_, buffer);
}

void UdpEndpoint::wake() const
{
    if (wakes_)
        wakes_->wake();
}

void UdpEndpoint::drainWakes() const
{
    if (wakes_)
        wakes_->drain();
}

CallSocket::CallSocket()
{
#if !defined(_WIN32)
    if (!spareCallSockets.empty()) {
        parts_ = std::move(spareCallSockets.back());
        spareCallSockets.pop_back();
        return;
    }
#else
    {
        SharedSpares& spares = sharedSpares();
        std::lock_guard lock(spares.mutex);
        if (!spares.parts.empty()) {
            parts_ = std::move(spares.parts.back());
            spares.parts.pop_back();
            return;
        }
    }
#endif
    auto parts = std::make_unique<Parts>();
    if (!parts->endpoint.open(error_, UdpEndpoint::Use::OneCall))
        return;
    parts->buffer.resize(kCallBufferBytes);
    parts_ = std::move(parts);
}

CallSocket::~CallSocket()
{
    if (!parts_)
        return;
#if !defined(_WIN32)
    std::vector<std::unique_ptr<Parts>>& spares = spareCallSockets;
    const std::size_t most = kSparesPerThread;
#else
    SharedSpares& shared = sharedSpares();
    std::lock_guard lock(shared.mutex);
    std::vector<std::unique_ptr<Parts>>& spares = shared.parts;
    const std::size_t most = kSharedSpares;
#endif
    if (spares.size() < most) {
        try {
            spares.push_back(std::move(parts_));
        } catch (...) {
            // No room to keep it: it is closed instead.
        }
    }
}

} // namespace vyr::sdk
