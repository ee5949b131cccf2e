// A link with a fixed delay, played in user space where the kernel has no
// netem: datagrams sent to the relay's address, port 28620, reach one terminal
// `oneWay` later, and its answers come back as much later from the relay's
// address and port 28620. Each requester (address and port) gets a socket of
// the relay's own towards the terminal, so answers find their way back; the
// terminal sees every requester at the relay's address.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace vyr::testing_support {

class DelayedRelay {
public:
    DelayedRelay(std::uint32_t relayAddress, std::uint32_t terminalAddress, std::chrono::milliseconds oneWay);
    ~DelayedRelay();
    DelayedRelay(const DelayedRelay&) = delete;
    DelayedRelay& operator=(const DelayedRelay&) = delete;
    bool ready() const { return front_ >= 0; }

private:
    void run();

    std::uint32_t relayAddress_, terminalAddress_;
    std::chrono::milliseconds oneWay_;
    int front_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace vyr::testing_support
