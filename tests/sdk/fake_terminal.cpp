#include "fake_terminal.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vyr::test {

FakeTerminal::FakeTerminal(std::vector<std::pair<std::string, std::uint16_t>> sockets)
{
    for (const auto& [address, port] : sockets) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd == -1)
            throw std::runtime_error("socket failed");
        sockets_.push_back(fd);
        const int on = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
            throw std::runtime_error("SO_REUSEADDR failed");
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1)
            throw std::runtime_error("bad address " + address);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
            throw std::runtime_error("bind " + address + " failed: " + std::strerror(errno));
    }
    thread_ = std::thread(&FakeTerminal::run, this);
}

FakeTerminal::~FakeTerminal()
{
    stop_ = true;
    thread_.join();
    for (int fd : sockets_)
        ::close(fd);
}

void FakeTerminal::setPolicy(Policy policy)
{
    std::lock_guard lock(mutex_);
    policy_ = std::move(policy);
}

std::vector<Received> FakeTerminal::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

void FakeTerminal::clear()
{
    std::lock_guard lock(mutex_);
    received_.clear();
    malformed_ = 0;
}

void FakeTerminal::run()
{
    std::vector<std::uint8_t> buffer(65536);
    while (!stop_) {
        pollfd p{sockets_[0], POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        Received r;
        socklen_t size = sizeof r.from;
        const ssize_t n = ::recvfrom(sockets_[0], buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&r.from), &size);
        if (n < 0)
            continue;
        const auto message = wire::decode({buffer.data(), static_cast<std::size_t>(n)});
        if (!message) {
            ++malformed_;
            continue;
        }
        r.message = *message;
        std::vector<Answer> answers;
        {
            std::lock_guard lock(mutex_);
            received_.push_back(r);
            if (policy_)
                answers = policy_(r, received_.size() - 1);
        }
        for (const auto& a : answers)
            (void)::sendto(sockets_.at(a.socket), a.datagram.data(), a.datagram.size(), 0,
                           reinterpret_cast<const sockaddr*>(&r.from), sizeof r.from);
    }
}

std::vector<std::uint8_t> datagramOf(std::uint32_t txid, wire::Body body)
{
    return wire::encode(wire::Message{txid, std::move(body)});
}

wire::Identity identityOf(std::uint8_t seed)
{
    wire::Identity id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(seed + i * 31);
    return id;
}

DevInfo recordNamed(const char* deviceNo)
{
    DevInfo info{};
    std::memset(&info, 0x5A, sizeof info); // every byte travels, reserved ones too
    info.iNo = 0;
    std::memset(info.stBase.szDeviceNo, 0, sizeof info.stBase.szDeviceNo);
    std::strncpy(info.stBase.szDeviceNo, deviceNo, sizeof info.stBase.szDeviceNo - 1);
    return info;
}

} // namespace vyr::test
