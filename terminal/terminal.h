// One played terminal's protocol logic, below the sockets: a datagram in, at
// most one answer out (possibly delayed), and whether the state changed.
#pragma once

#include "answer_cache.h"
#include "terminal_state.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vyr::terminal {

// How a datagram reached the terminal.
enum class Arrival {
    OwnAddress, // sent to the terminal's own address: every request type is taken
    Broadcast,  // seen by the shared discovery socket: only DISCOVER is taken
};

struct Outcome {
    std::vector<std::uint8_t> answer; // empty: nothing to send
    Clock::duration delay{};          // send the answer this much later
    bool stateChanged = false;        // a command was applied: persist the state
    std::string note;                 // one line about an applied or refused command, for the log
};

class Terminal {
public:
    // discoveryDelay gives the wait before each first discovery answer
    // (0 to 250 ms at random in the daemon; fixed in tests).
    Terminal(TerminalState state, std::function<Clock::duration()> discoveryDelay);

    // Everything the terminal does with one received datagram. A datagram that
    // breaks any rule of the protocol, or is no request, is dropped: an empty
    // outcome and no change.
    Outcome onDatagram(std::span<const std::uint8_t> datagram, const Requester& from, Arrival arrival,
                       Clock::time_point now);

    const TerminalState& state() const { return state_; }

private:
    Outcome freshAnswer(const wire::Message& request, std::size_t requestSize);

    TerminalState state_;
    std::function<Clock::duration()> discoveryDelay_;
    AnswerCache answers_;
};

// Whether a datagram sent to `destination` is a broadcast the terminal at
// `address` receives: 255.255.255.255, or its address with the low k bits set
// for some k from 2 to 31 (the directed broadcast of any network it could sit in).
bool receivesBroadcast(std::uint32_t address, std::uint32_t destination);

// The fixed random range of discovery answer delays.
inline constexpr std::chrono::milliseconds kMaxDiscoveryDelay{250};

} // namespace vyr::terminal
