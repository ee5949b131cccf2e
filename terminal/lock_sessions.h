// A terminal's side of locked sessions: the sessions it has opened, who may
// use them, which sequence numbers it has taken, and how long each source
// waits after wrong passwords. No sockets, no clock of its own.
#pragma once

#include "answer_cache.h"
#include "lock_crypto.h"

#include <cstdint>
#include <map>
#include <optional>

namespace vyr::terminal {

// Online guessing: after kFreeFailures wrong passwords from one address, each
// further one makes that address wait twice as long before its next HELLO is
// taken (1 s, 2 s, 4 s, ... at most kMaxWait). Never a lock-out for good: the
// wait ends, a right password clears the count, and an address that has not
// failed for kForgetAfter starts afresh.
class GuessLimiter {
public:
    static constexpr int kFreeFailures = 3;
    static constexpr std::chrono::seconds kFirstWait{1};
    static constexpr std::chrono::seconds kMaxWait{60};
    static constexpr std::chrono::minutes kForgetAfter{15};
    static constexpr std::size_t kMostAddresses = 256;

    // How long this address must still wait; zero when it may try now.
    Clock::duration waitFor(std::uint32_t address, Clock::time_point now);
    void failed(std::uint32_t address, Clock::time_point now);
    void succeeded(std::uint32_t address);

private:
    struct Record {
        int failures = 0;
        Clock::time_point lastFailure;
        Clock::time_point waitUntil;
    };
    std::map<std::uint32_t, Record> records_;
};

struct LockSession {
    wire::SessionId id = 0;
    Requester peer; // its address is the only one that may use the session
    lock::SessionKeys keys;
    wire::Point helloPoint{}, replyPoint{};
    bool confirmed = false;
    Clock::time_point created, lastUsed;
    // Sequence numbers taken: the highest, and a bitmap of the 64 below it.
    std::uint64_t highestSeq = 0;
    std::uint64_t seenBelow = 0;
    bool anySeq = false;
};

class SessionTable {
public:
    // Few: a terminal has a handful of workstations at most, and one process
    // may play thousands of terminals, each of which any host can send HELLOs.
    static constexpr std::size_t kMostSessions = 8;
    static constexpr std::chrono::seconds kConfirmWithin{10};
    static constexpr std::chrono::minutes kIdleLifetime{5};
    static constexpr std::chrono::minutes kLifetime{60};
    static constexpr std::uint64_t kReplayWindow = 64;

    // Adds a session that still waits for its CONFIRM; the oldest unconfirmed,
    // else the least recently used, goes when the table is full.
    LockSession& add(LockSession session);
    // The live session with this id, or null (expired ones are dropped).
    LockSession* find(wire::SessionId id, Clock::time_point now);
    void remove(wire::SessionId id);
    // Ends every session but `keep` (0: all of them).
    void removeAllBut(wire::SessionId keep);
    std::size_t size() const { return sessions_.size(); }

    enum class SeqCheck { Fresh, Seen, TooOld };
    // Whether the sequence number is new to the session; a fresh one is taken.
    static SeqCheck take(LockSession& session, std::uint64_t seq);

private:
    bool expired(const LockSession& s, Clock::time_point now) const;
    std::map<wire::SessionId, LockSession> sessions_;
};

} // namespace vyr::terminal
