/*
 * Plays the remote end of the protocol on a background thread: it receives on the first socket,
 * decodes each datagram, records it and sends back what the policy returns. The mutex guards the
 * policy and the record, which the thread shares with the test; the stop flag and the malformed
 * count are atomic. The policy runs with that mutex held, so it must not call received(), clear()
 * or setPolicy() on the same terminal. Without a policy, requests are recorded but not answered.
 */
#include "fake_terminal.h"

#include "udp_socket.h"

#include <cstring>
#include <stdexcept>

namespace vyr::test {

// Needs at least one entry, since run() reads the first socket.
FakeTerminal::FakeTerminal(std::vector<std::pair<std::string, std::uint16_t>> sockets)
{
    for (const auto& [address, port] : sockets) {
        std::string error;
        const platform::SocketHandle socket = platform::openUdpSocket(error);
        if (socket == platform::kNoSocket)
            throw std::runtime_error(error);
        sockets_.push_back(socket);
        // Has to be set before the bind to have any effect on it.
        if (!platform::setSocketOption(socket, SOL_SOCKET, SO_REUSEADDR, 1))
            throw std::runtime_error("SO_REUSEADDR failed");
        in_addr at{};
        if (inet_pton(AF_INET, address.c_str(), &at) != 1)
            throw std::runtime_error("bad address " + address);
        if (!platform::bindSocket(socket, ntohl(at.s_addr), port, error))
            throw std::runtime_error(error);
    }
    // Starts last, because run() uses the sockets without a lock.
    thread_ = std::thread(&FakeTerminal::run, this);
}

FakeTerminal::~FakeTerminal()
{
    // The thread must have ended before the sockets close. Its poll waits at most 20 ms, so the
    // join is short.
    stop_ = true;
    thread_.join();
    for (const platform::SocketHandle socket : sockets_)
        platform::closeSocket(socket);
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
        if (platform::pollSockets(&p, 1, 20) <= 0)
            continue;
        const auto got = platform::receiveDatagram(sockets_[0], buffer);
        if (!got || got->size > buffer.size())
            continue;
        Received r;
        r.from = got->from;
        const auto message = wire::decode({buffer.data(), got->size});
        if (!message) {
            ++malformed_;
            continue;
        }
        r.message = *message;
        std::vector<Answer> answers;
        {
            // The lock ends with this block, so sending does not hold up the test.
            std::lock_guard lock(mutex_);
            received_.push_back(r);
            if (policy_)
                answers = policy_(r, received_.size() - 1);
        }
        for (const auto& a : answers)
            (void)platform::sendDatagram(sockets_.at(a.socket), r.from, a.datagram);
    }
}

std::vector<std::uint8_t> datagramOf(std::uint32_t txid, wire::Body body)
{
    return wire::encode(wire::Message{txid, std::move(body)});
}

wire::Identity identityOf(std::uint8_t seed)
{
    wire::Identity id{};
    // The odd step of 31 spreads the values, and different seeds give different identities.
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
    // Copies one byte less than the field holds, so the zero written before it still ends a name
    // that is too long.
    std::strncpy(info.stBase.szDeviceNo, deviceNo, sizeof info.stBase.szDeviceNo - 1);
    return info;
}

} // namespace vyr::test
