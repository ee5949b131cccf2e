// A terminal played by the test itself: UDP sockets on loopback addresses of
// our choice, port 28620, answering with whatever the test's policy says.
#pragma once

#include "udp_socket.h"
#include "wire.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vyr::test {

struct Received {
    wire::Message message;
    sockaddr_in from{};
};

struct Answer {
    std::size_t socket = 0;             // which of the terminal's sockets sends it
    std::vector<std::uint8_t> datagram; // sent as is
};

class FakeTerminal {
public:
    // One socket per "address:port" entry; the first is the terminal's own.
    explicit FakeTerminal(std::vector<std::pair<std::string, std::uint16_t>> sockets);
    ~FakeTerminal();
    FakeTerminal(const FakeTerminal&) = delete;
    FakeTerminal& operator=(const FakeTerminal&) = delete;

    // Decides the answers to each request the first socket receives (the
    // request's index among all received so far is passed along). Set it before
    // the library sends anything.
    using Policy = std::function<std::vector<Answer>(const Received& request, std::size_t index)>;
    void setPolicy(Policy policy);

    std::vector<Received> received() const; // every well-formed datagram, in order
    std::size_t malformedCount() const { return malformed_; }
    void clear();

private:
    void run();

    std::vector<platform::SocketHandle> sockets_;
    mutable std::mutex mutex_;
    Policy policy_;
    std::vector<Received> received_;
    std::atomic<std::size_t> malformed_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Helpers for policies.
std::vector<std::uint8_t> datagramOf(std::uint32_t txid, wire::Body body);
wire::Identity identityOf(std::uint8_t seed);
DevInfo recordNamed(const char* deviceNo);

} // namespace vyr::test
