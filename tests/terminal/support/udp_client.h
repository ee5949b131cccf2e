// A bare UDP socket for tests that talk to vyr_terminal without the library.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace vyr::testing_support {

struct Datagram {
    std::uint32_t from = 0; // host order
    std::uint16_t port = 0;
    std::vector<std::uint8_t> bytes;
};

class UdpClient {
public:
    UdpClient(); // an ephemeral port on 0.0.0.0, broadcasts allowed
    // An ephemeral port on this address (host order): another host on loopback.
    explicit UdpClient(std::uint32_t bindAddress);
    ~UdpClient();
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    bool sendTo(std::uint32_t address, std::uint16_t port, const std::vector<std::uint8_t>& bytes);
    // The next datagram, or nullopt after `limit`.
    std::optional<Datagram> receive(std::chrono::milliseconds limit);

private:
    int fd_ = -1;
};

} // namespace vyr::testing_support
