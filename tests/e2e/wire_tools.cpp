#include "wire_tools.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vyr::testing_support {

namespace {

constexpr std::uint16_t kTerminalPort = 28620;

sockaddr_in socketAddress(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

int boundUdp(std::uint32_t address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1; // beside the terminals' shared discovery socket on the port
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in sa = socketAddress(address, port);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

WireCapture::WireCapture()
{
    fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (fd_ < 0)
        return;
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_IP);
    where.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    thread_ = std::thread(&WireCapture::run, this);
}

WireCapture::~WireCapture()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

void WireCapture::run()
{
    std::vector<std::uint8_t> buffer(70000);
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        sockaddr_ll from{};
        socklen_t len = sizeof from;
        const ssize_t got =
            ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        // Loopback shows each packet twice (sent and received): the received copy is kept.
        if (got < 20 || from.sll_pkttype == PACKET_OUTGOING)
            continue;
        const std::size_t headerSize = (buffer[0] & 0x0F) * 4u;
        if (buffer[9] != IPPROTO_UDP || static_cast<std::size_t>(got) < headerSize + 8)
            continue;
        SeenDatagram d;
        std::uint32_t a = 0;
        std::memcpy(&a, &buffer[12], 4);
        d.from = ntohl(a);
        std::memcpy(&a, &buffer[16], 4);
        d.to = ntohl(a);
        d.fromPort = static_cast<std::uint16_t>(buffer[headerSize] << 8 | buffer[headerSize + 1]);
        d.toPort = static_cast<std::uint16_t>(buffer[headerSize + 2] << 8 | buffer[headerSize + 3]);
        d.payload.assign(buffer.begin() + static_cast<std::ptrdiff_t>(headerSize + 8), buffer.begin() + got);
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(d));
    }
}

std::vector<SeenDatagram> WireCapture::seen() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

bool sendForged(std::uint32_t from, std::uint16_t fromPort, std::uint32_t to, std::uint16_t toPort,
                const std::vector<std::uint8_t>& payload)
{
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW); // the IP header is ours
    if (fd < 0)
        return false;
    std::vector<std::uint8_t> packet(20 + 8 + payload.size());
    iphdr ip{};
    ip.version = 4;
    ip.ihl = 5;
    ip.ttl = 64;
    ip.protocol = IPPROTO_UDP;
    ip.tot_len = htons(static_cast<std::uint16_t>(packet.size()));
    ip.saddr = htonl(from);
    ip.daddr = htonl(to);
    std::memcpy(packet.data(), &ip, sizeof ip); // the kernel fills in the id and the checksum
    udphdr udp{};
    udp.source = htons(fromPort);
    udp.dest = htons(toPort);
    udp.len = htons(static_cast<std::uint16_t>(8 + payload.size()));
    udp.check = 0; // none: allowed over IPv4
    std::memcpy(packet.data() + 20, &udp, sizeof udp);
    std::memcpy(packet.data() + 28, payload.data(), payload.size());
    const sockaddr_in sa = socketAddress(to, toPort);
    const bool sent = ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&sa),
                               sizeof sa) == static_cast<ssize_t>(packet.size());
    ::close(fd);
    return sent;
}

UdpRelay::UdpRelay(std::uint32_t front, std::uint32_t back) : front_(front), back_(back)
{
    listen_ = boundUdp(front, kTerminalPort);
    if (listen_ >= 0)
        thread_ = std::thread(&UdpRelay::run, this);
}

UdpRelay::~UdpRelay()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listen_ >= 0)
        ::close(listen_);
    for (const auto& [key, fd] : upstream_)
        ::close(fd);
}

void UdpRelay::setPolicy(Policy policy)
{
    std::lock_guard lock(mutex_);
    policy_ = std::move(policy);
}

std::vector<SeenDatagram> UdpRelay::seen() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

int UdpRelay::upstreamFor(std::uint32_t address, std::uint16_t port)
{
    const std::uint64_t key = std::uint64_t(address) << 16 | port;
    if (const auto it = upstream_.find(key); it != upstream_.end())
        return it->second;
    const int fd = boundUdp(front_, 0);
    if (fd >= 0) {
        upstream_.emplace(key, fd);
        client_.emplace(fd, key);
    }
    return fd;
}

void UdpRelay::run()
{
    std::vector<std::uint8_t> buffer(70000);
    while (!stop_) {
        std::vector<pollfd> fds{{listen_, POLLIN, 0}};
        for (const auto& [fd, key] : client_)
            fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        for (const pollfd& p : fds) {
            if (!(p.revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t got =
                ::recvfrom(p.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (got < 0)
                continue;
            const std::vector<std::uint8_t> bytes(buffer.begin(), buffer.begin() + got);
            const bool toTerminal = p.fd == listen_;
            const std::uint32_t fromAddress = ntohl(from.sin_addr.s_addr);
            const std::uint16_t fromPort = ntohs(from.sin_port);
            std::uint64_t client = 0;
            int out = -1;
            if (toTerminal) {
                client = std::uint64_t(fromAddress) << 16 | fromPort;
                out = upstreamFor(fromAddress, fromPort);
            } else {
                client = client_.at(p.fd);
            }
            const std::uint32_t clientAddress = static_cast<std::uint32_t>(client >> 16);
            const std::uint16_t clientPort = static_cast<std::uint16_t>(client & 0xFFFF);
            Decision d;
            {
                std::lock_guard lock(mutex_);
                seen_.push_back({fromAddress, toTerminal ? back_ : clientAddress, fromPort,
                                 toTerminal ? kTerminalPort : clientPort, bytes});
                if (policy_)
                    d = policy_(toTerminal, bytes);
                else
                    d.passOn.push_back(bytes);
            }
            const sockaddr_in terminal = socketAddress(back_, kTerminalPort);
            const sockaddr_in workstation = socketAddress(clientAddress, clientPort);
            // Towards the terminal from the workstation's own upstream socket;
            // towards the workstation from the front address and port.
            const int toTerminalFd = toTerminal ? out : p.fd;
            for (const auto& datagram : d.passOn)
                ::sendto(toTerminal ? toTerminalFd : listen_, datagram.data(), datagram.size(), 0,
                         reinterpret_cast<const sockaddr*>(toTerminal ? &terminal : &workstation),
                         sizeof(sockaddr_in));
            for (const auto& datagram : d.answer)
                ::sendto(toTerminal ? listen_ : toTerminalFd, datagram.data(), datagram.size(), 0,
                         reinterpret_cast<const sockaddr*>(toTerminal ? &workstation : &terminal),
                         sizeof(sockaddr_in));
        }
    }
}

} // namespace vyr::testing_support
