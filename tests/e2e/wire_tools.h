// An attacker's tools on the test's own loopback, for the lock's attack
// tests: a sniffer that sees every UDP datagram (a packet socket on lo), a
// sender that forges any source address and port (a raw IP socket), and a
// relay between the workstation and a terminal that can drop, rewrite or
// answer in the terminal's place. They need the network namespace's
// CAP_NET_RAW, which the tests' private namespace gives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vyr::testing_support {

struct SeenDatagram {
    std::uint32_t from = 0, to = 0; // host order
    std::uint16_t fromPort = 0, toPort = 0;
    std::vector<std::uint8_t> payload;
};

// Every UDP datagram on loopback while it lives.
class WireCapture {
public:
    WireCapture();
    ~WireCapture();
    WireCapture(const WireCapture&) = delete;
    WireCapture& operator=(const WireCapture&) = delete;
    bool ok() const { return fd_ >= 0; }
    std::vector<SeenDatagram> seen() const;

private:
    void run();
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<SeenDatagram> seen_;
    std::thread thread_;
};

// Sends a UDP datagram with any source address and port.
bool sendForged(std::uint32_t from, std::uint16_t fromPort, std::uint32_t to, std::uint16_t toPort,
                const std::vector<std::uint8_t>& payload);

// A host on the path: listens at `front`:28620 as if it were the terminal and
// passes each datagram on to the terminal at `back`:28620 from a socket of
// its own per workstation port (bound to `front`), and the answers back.
// The policy sees each datagram and says what to pass on and what to answer
// the sender in the other's place.
class UdpRelay {
public:
    struct Decision {
        std::vector<std::vector<std::uint8_t>> passOn;  // sent on in its direction
        std::vector<std::vector<std::uint8_t>> answer;  // sent back to its sender
    };
    // toTerminal: the datagram goes from the workstation to the terminal.
    using Policy = std::function<Decision(bool toTerminal, const std::vector<std::uint8_t>& bytes)>;

    UdpRelay(std::uint32_t front, std::uint32_t back);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;
    bool ok() const { return listen_ >= 0; }
    void setPolicy(Policy policy);
    // Every datagram it received, both ways, in order.
    std::vector<SeenDatagram> seen() const;

private:
    void run();
    int upstreamFor(std::uint32_t address, std::uint16_t port);
    std::uint32_t front_, back_;
    int listen_ = -1;
    std::map<std::uint64_t, int> upstream_; // workstation address:port -> socket
    std::map<int, std::uint64_t> client_;   // socket -> workstation address:port
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    Policy policy_;
    std::vector<SeenDatagram> seen_;
    std::thread thread_;
};

} // namespace vyr::testing_support
