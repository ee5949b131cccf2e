/*
 * Passes UDP datagrams between requesters and one terminal, holding each for a fixed time. The
 * constructor binds the front socket and starts a thread; that thread alone uses the queue and the
 * socket maps, and the destructor stops it through an atomic flag. A datagram read from the front
 * socket leaves through the requester's own back socket, and one read from a back socket leaves
 * through the front. Both directions wait in one queue ordered by due time.
 */
#include "delayed_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace vyr::testing_support {

namespace {

constexpr std::uint16_t kTerminalPort = 28620;
constexpr std::size_t kMostRequesters = 256; // a bounded test: enough for any of ours

// Takes address and port in host order; port 0 lets the kernel choose a free one. Returns -1 on
// failure: if socket() fails, the bind is skipped and its -1 is passed on.
int boundSocket(std::uint32_t address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // vyr_terminal's discovery socket holds port 28620 of every address; a
    // socket bound to one address takes that address's datagrams beside it.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

DelayedRelay::DelayedRelay(std::uint32_t relayAddress, std::uint32_t terminalAddress,
                           std::chrono::milliseconds oneWay)
    : relayAddress_(relayAddress), terminalAddress_(terminalAddress), oneWay_(oneWay)
{
    front_ = boundSocket(relayAddress, kTerminalPort);
    if (front_ >= 0)
        thread_ = std::thread([this] { run(); });
}

DelayedRelay::~DelayedRelay()
{
    // The order matters: the thread polls front_, so it must have ended before the socket is
    // closed. It sees the flag within about 20 ms, the longest it sleeps.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (front_ >= 0)
        ::close(front_);
}

void DelayedRelay::run()
{
    using Clock = std::chrono::steady_clock;
    struct Pending {
        int fd;
        sockaddr_in to;
        std::vector<std::uint8_t> bytes;
    };
    // A multimap, because two datagrams may fall due at the same instant. Equal keys keep their
    // order of insertion, so arrival order survives.
    std::multimap<Clock::time_point, Pending> due;
    std::map<std::uint64_t, int> backs; // requester (address << 16 | port) -> socket towards the terminal
    std::map<int, sockaddr_in> requesterOf;
    // Larger than any UDP payload over IPv4, so nothing is cut short.
    std::vector<std::uint8_t> buffer(65536);
    sockaddr_in terminal{};
    terminal.sin_family = AF_INET;
    terminal.sin_port = htons(kTerminalPort);
    terminal.sin_addr.s_addr = htonl(terminalAddress_);

    while (!stop_) {
        std::vector<pollfd> fds{{front_, POLLIN, 0}};
        for (const auto& [key, fd] : backs)
            fds.push_back({fd, POLLIN, 0});
        // Sleeps until the next datagram is due, but at most 20 ms so that stop_ is noticed.
        // Rounding up avoids spinning through the last fraction of a millisecond, and the floor of
        // 0 matters because poll takes a negative time as forever.
        int waitMs = 20;
        if (!due.empty())
            waitMs = static_cast<int>(std::max<long long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(due.begin()->first - Clock::now()).count()));
        ::poll(fds.data(), fds.size(), std::min(waitMs, 20));
        for (const pollfd& p : fds) {
            if (!(p.revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t got =
                ::recvfrom(p.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            // Zero is not an error: an empty datagram is passed on too.
            if (got < 0)
                continue;
            Pending out;
            out.bytes.assign(buffer.begin(), buffer.begin() + got);
            if (p.fd == front_) {
                const std::uint64_t key =
                    std::uint64_t(ntohl(from.sin_addr.s_addr)) << 16 | ntohs(from.sin_port);
                auto it = backs.find(key);
                if (it == backs.end()) {
                    if (backs.size() >= kMostRequesters)
                        continue;
                    // A port of its own for each requester lets the terminal tell them apart,
                    // though they share the relay's address.
                    const int back = boundSocket(relayAddress_, 0);
                    if (back < 0)
                        continue;
                    it = backs.emplace(key, back).first;
                    requesterOf[back] = from;
                }
                out.fd = it->second;
                out.to = terminal;
            } else {
                out.fd = front_;
                // The entry exists, because it is filled in when the back socket is made.
                out.to = requesterOf[p.fd];
            }
            due.emplace(Clock::now() + oneWay_, std::move(out));
        }
        const auto now = Clock::now();
        while (!due.empty() && due.begin()->first <= now) {
            const Pending& d = due.begin()->second;
            ::sendto(d.fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to),
                     sizeof d.to);
            // Erased after sending, because d refers to the entry inside the map.
            due.erase(due.begin());
        }
    }
    for (const auto& [key, fd] : backs)
        ::close(fd);
}

} // namespace vyr::testing_support
