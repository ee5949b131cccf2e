// One played terminal's protocol logic, below the sockets: a datagram in, at
// most one answer out (possibly delayed), and whether the state changed.
#pragma once

#include "answer_cache.h"
#include "lock_sessions.h"
#include "options.h"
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
    std::uint32_t txid = 0;           // the request's (a delayed answer is made again when it goes out)
    bool stateChanged = false;        // a command was applied: persist the state
    std::string note;                 // one line about an applied or refused command, for the log
    // An answer that changes nothing and is made the same way again (a HELLO
    // refused or sent back for a cookie, a CONFIRM for no session): it is not
    // remembered, so a flood of forged requests leaves no state behind.
    bool stateless = false;
};

class Terminal {
public:
    // discoveryDelay gives the wait before each first discovery answer
    // (0 to 250 ms at random in the daemon; fixed in tests).
    // `answerLimits` bounds each of its two memories of answers (smaller when
    // one process plays many terminals).
    Terminal(TerminalState state, std::function<Clock::duration()> discoveryDelay,
             AnswerCache::Limits answerLimits = {});

    // Everything the terminal does with one received datagram. A datagram that
    // breaks any rule of the protocol, or is no request, is dropped: an empty
    // outcome and no change.
    Outcome onDatagram(std::span<const std::uint8_t> datagram, const Requester& from, Arrival arrival,
                       Clock::time_point now);

    const TerminalState& state() const { return state_; }
    // What a repeat must find as it was sent: the answers to commands.
    const AnswerCache& commandAnswers() const { return commands_; }
    // The rest (device records, custom replies), which a repeat could do without.
    const AnswerCache& otherAnswers() const { return others_; }

    // The DEVICE answer to a discovery with this txid, made now: a delayed
    // discovery answer is made when it goes out, not kept waiting as bytes.
    std::vector<std::uint8_t> deviceAnswer(std::uint32_t txid) const;

    // A misbehaviour played on purpose (vyr_terminal --fault); none by default.
    void setFault(PlayedFault fault) { fault_ = fault; }
    // Locks the terminal with this key (lock::passwordKey of its password),
    // or opens it (nullopt); ends every session either way.
    void setLock(const std::optional<lock::Key>& verifier);
    // Gives the terminal its setup code's key (lock::setupKey).
    void setSetupKey(const lock::Key& key) { state_.setupKey = key; }

private:
    // A plain request's answer; inSession: it came sealed in a session, so a
    // locked terminal answers it as an open one would.
    Outcome freshAnswer(const wire::Message& request, std::size_t requestSize, bool inSession = false);
    // HELLO, CONFIRM and sealed requests. An empty answer is not remembered.
    Outcome lockAnswer(const wire::Message& request, std::span<const std::uint8_t> datagram,
                       const Requester& from, Clock::time_point now);
    Outcome helloAnswer(std::uint32_t txid, const wire::Hello& hello, const wire::HelloExt* ext,
                        const Requester& from, Clock::time_point now);
    Outcome confirmAnswer(std::uint32_t txid, const wire::Confirm& confirm, const Requester& from,
                          Clock::time_point now);
    Outcome sealedAnswer(const wire::SealedRequest& sealed, std::uint32_t txid,
                         std::span<const std::uint8_t> datagram, const Requester& from,
                         Clock::time_point now);
    lock::Key sessionKey() const;
    Outcome repeatedAnswer(const AnswerCache::Entry& seen, const wire::Message& request,
                           std::size_t requestSize, const Requester& from);

    TerminalState state_;
    std::function<Clock::duration()> discoveryDelay_;
    // Two memories, so no flood of queries, searches or custom commands can
    // push out the answer to a command and let its retransmission apply again.
    AnswerCache commands_;
    AnswerCache others_;
    // Commands applied inside sessions, by host address and txid: a command
    // sent again in a new session (after a SESSION_END, which any host can
    // forge) is answered from here and not applied again.
    AnswerCache sealedCommands_;
    PlayedFault fault_ = PlayedFault::None;
    SessionTable sessions_;
    GuessLimiter guesses_;
    ResumeTokens tokens_;
    // Keys the HELLO cookies of this run; a restart makes old cookies worthless.
    lock::Key cookieSecret_ = lock::randomKey();
};

// Whether a datagram sent to `destination` is a broadcast the terminal at
// `address` receives: 255.255.255.255, or its address with the low k bits set
// for some k from 2 to 31 (the directed broadcast of any network it could sit in).
bool receivesBroadcast(std::uint32_t address, std::uint32_t destination);

// How long a HELLO cookie stays good: the slot it was made in and the next.
inline constexpr std::chrono::seconds kCookieSlot{5};

// The fixed random range of discovery answer delays.
inline constexpr std::chrono::milliseconds kMaxDiscoveryDelay{250};

} // namespace vyr::terminal
