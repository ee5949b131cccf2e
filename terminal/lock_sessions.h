// A terminal's side of locked sessions: the sessions it has opened, who may
// use them, which sequence numbers it has taken, and how long each source
// waits after wrong passwords. No sockets, no clock of its own.
#pragma once

#include "answer_cache.h"
#include "lock_crypto.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace vyr::terminal {

// Online guessing. Each address may have kFreeFailures wrong passwords
// judged; each further one makes it wait twice as long before its next is
// judged (1 s, 2 s, 4 s, ... at most kMaxWait). Over every address together,
// at most kBudget wrong passwords are judged in any kBudgetWindow, however
// many addresses a guesser uses. Never a lock-out for good: the waits end, a
// right password clears its address, and an address that has not failed for
// kForgetAfter starts afresh.
//
// A record is never dropped while its address waits. The memory stays bounded
// all the same: a record lives at most kForgetAfter past its latest judged
// failure, and the budget lets at most kBudget failures be judged per
// kBudgetWindow, so never more than kMostAddresses records exist.
class GuessLimiter {
public:
    static constexpr int kFreeFailures = 3;
    static constexpr std::chrono::seconds kFirstWait{1};
    static constexpr std::chrono::seconds kMaxWait{60};
    static constexpr std::chrono::minutes kForgetAfter{15};
    static constexpr std::size_t kBudget = 30;
    static constexpr std::chrono::seconds kBudgetWindow{60};
    static constexpr std::size_t kMostAddresses =
        kBudget * static_cast<std::size_t>(kForgetAfter / kBudgetWindow) + kBudget; // 480

    // How long before a password from this address may be judged: the longer
    // of its own wait and the terminal-wide one; zero when it may be now.
    Clock::duration waitFor(std::uint32_t address, Clock::time_point now);
    // A wrong password was judged.
    void failed(std::uint32_t address, Clock::time_point now);
    void succeeded(std::uint32_t address);
    std::size_t addressesKept() const { return records_.size(); }

private:
    struct Record {
        int failures = 0;
        Clock::time_point lastFailure;
        Clock::time_point waitUntil;
    };
    void forgetOld(Clock::time_point now);
    std::map<std::uint32_t, Record> records_;
    // The times of the latest judged wrong passwords, oldest first, at most kBudget.
    std::deque<Clock::time_point> recent_;
};

// What a workstation that proved the password may present on its next HELLO
// to get past the waits above (which others at its address may have caused):
// the session id of the session it proved it in, and a proof made with that
// session's resumption key. Each is taken once. Only a right password makes
// one, so a guesser never holds one; they die with the password and with the
// terminal's restart.
class ResumeTokens {
public:
    static constexpr std::size_t kMost = 16;
    static constexpr std::chrono::hours kLifetime{24};

    void issue(wire::SessionId id, const lock::Key& resumeKey, Clock::time_point now);
    // Whether the HELLO carries a live token's proof; a proven token is used up.
    // A wrong proof leaves the token as it was, so nobody can spoil another's.
    bool take(wire::SessionId id, const wire::Hello& hello, const wire::Tag& proof, Clock::time_point now);
    void clear() { tokens_.clear(); }
    std::size_t size() const { return tokens_.size(); }

private:
    struct Token {
        lock::Key key;
        Clock::time_point issued;
    };
    std::map<wire::SessionId, Token> tokens_;
};

struct LockSession {
    wire::SessionId id = 0;
    Requester peer; // its address is the only one that may use the session
    lock::SessionKeys keys;
    wire::Point helloPoint{}, replyPoint{};
    bool confirmed = false;
    // The opener showed it receives at its address (a cookie) or proved the
    // password before (a token): forged HELLOs never make such a session.
    bool proven = false;
    bool resumed = false; // opened with a token: its CONFIRM is judged without waiting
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
    // With this many sessions waiting for their CONFIRM, or a full table, a
    // HELLO must show a cookie before it makes one (see Terminal): an
    // unproven session is only ever added where there is room.
    static constexpr std::size_t kCookieFrom = kMostSessions / 2;
    // Waiting sessions one proven address may hold.
    static constexpr std::size_t kWaitingPerAddress = 2;

    // Adds a session that still waits for its CONFIRM. When the table is full,
    // or the address holds its share of waiting sessions, one goes: an
    // unproven waiting one first, then the address's own oldest waiting one,
    // then the oldest waiting one, then the one used longest ago.
    LockSession& add(LockSession session);
    // Drops the expired sessions; how many still wait for their CONFIRM.
    std::size_t waiting(Clock::time_point now);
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
