/*
 * Sends and receives IPv4 datagrams over one UDP socket, with addresses and ports in host byte
 * order on the caller's side. The constructor binds to port 0, so the kernel picks a free port,
 * and answers to what sendTo sent from there are picked up by receive.
 */
#include "udp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vyr::testing_support {

UdpClient::UdpClient() : UdpClient(INADDR_ANY)
{
}

UdpClient::UdpClient(std::uint32_t bindAddress)
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Without SO_BROADCAST the kernel refuses a sendto to a broadcast address.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(bindAddress);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
}

UdpClient::~UdpClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool UdpClient::sendTo(std::uint32_t address, std::uint16_t port, const std::vector<std::uint8_t>& bytes)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) ==
           static_cast<ssize_t>(bytes.size());
}

std::optional<Datagram> UdpClient::receive(std::chrono::milliseconds limit)
{
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0)
        return std::nullopt;
    // Larger than any UDP payload over IPv4 (65507 bytes), so nothing is cut off. An empty
    // datagram comes back with zero bytes, not as nullopt.
    std::vector<std::uint8_t> buffer(65536);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t got =
        ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (got < 0)
        return std::nullopt;
    buffer.resize(static_cast<std::size_t>(got));
    return Datagram{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port), std::move(buffer)};
}

} // namespace vyr::testing_support
