#include "lock_sessions.h"

#include <algorithm>

namespace vyr::terminal {

Clock::duration GuessLimiter::waitFor(std::uint32_t address, Clock::time_point now)
{
    const auto it = records_.find(address);
    if (it == records_.end())
        return Clock::duration::zero();
    if (now - it->second.lastFailure >= kForgetAfter) {
        records_.erase(it);
        return Clock::duration::zero();
    }
    return std::max(it->second.waitUntil - now, Clock::duration::zero());
}

void GuessLimiter::failed(std::uint32_t address, Clock::time_point now)
{
    auto it = records_.find(address);
    if (it == records_.end()) {
        if (records_.size() >= kMostAddresses) {
            // The address that failed longest ago goes: an attacker spreading
            // guesses over many addresses waits on each of them anyway.
            const auto oldest =
                std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
                    return a.second.lastFailure < b.second.lastFailure;
                });
            records_.erase(oldest);
        }
        it = records_.emplace(address, Record{}).first;
    } else if (now - it->second.lastFailure >= kForgetAfter) {
        it->second = Record{};
    }
    Record& r = it->second;
    ++r.failures;
    r.lastFailure = now;
    if (r.failures >= kFreeFailures) {
        const int doublings = std::min(r.failures - kFreeFailures, 16);
        const auto wait = std::min<Clock::duration>(kFirstWait * (1 << doublings), kMaxWait);
        r.waitUntil = now + wait;
    }
}

void GuessLimiter::succeeded(std::uint32_t address)
{
    records_.erase(address);
}

bool SessionTable::expired(const LockSession& s, Clock::time_point now) const
{
    if (!s.confirmed)
        return now - s.created >= kConfirmWithin;
    return now - s.lastUsed >= kIdleLifetime || now - s.created >= kLifetime;
}

LockSession& SessionTable::add(LockSession session)
{
    if (sessions_.size() >= kMostSessions) {
        auto victim = sessions_.end();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (victim == sessions_.end()) {
                victim = it;
                continue;
            }
            const LockSession& a = it->second;
            const LockSession& b = victim->second;
            // Unconfirmed sessions go first (any host can make them), then the
            // one used longest ago.
            if (a.confirmed != b.confirmed ? !a.confirmed : a.lastUsed < b.lastUsed)
                victim = it;
        }
        sessions_.erase(victim);
    }
    const wire::SessionId id = session.id;
    return sessions_.insert_or_assign(id, std::move(session)).first->second;
}

LockSession* SessionTable::find(wire::SessionId id, Clock::time_point now)
{
    const auto it = sessions_.find(id);
    if (it == sessions_.end())
        return nullptr;
    if (expired(it->second, now)) {
        sessions_.erase(it);
        return nullptr;
    }
    return &it->second;
}

void SessionTable::remove(wire::SessionId id)
{
    sessions_.erase(id);
}

void SessionTable::removeAllBut(wire::SessionId keep)
{
    std::erase_if(sessions_, [keep](const auto& entry) { return entry.first != keep; });
}

SessionTable::SeqCheck SessionTable::take(LockSession& s, std::uint64_t seq)
{
    if (!s.anySeq || seq > s.highestSeq) {
        // Bit i of seenBelow stands for highestSeq - 1 - i; the old highest
        // becomes bit shift - 1.
        if (!s.anySeq) {
            s.seenBelow = 0;
        } else {
            const std::uint64_t shift = seq - s.highestSeq;
            if (shift > kReplayWindow)
                s.seenBelow = 0;
            else if (shift == 64)
                s.seenBelow = std::uint64_t(1) << 63;
            else
                s.seenBelow = (s.seenBelow << shift) | (std::uint64_t(1) << (shift - 1));
        }
        s.highestSeq = seq;
        s.anySeq = true;
        return SeqCheck::Fresh;
    }
    if (seq == s.highestSeq)
        return SeqCheck::Seen;
    const std::uint64_t back = s.highestSeq - seq; // 1 or more
    if (back > kReplayWindow)
        return SeqCheck::TooOld;
    const std::uint64_t bit = std::uint64_t(1) << (back - 1);
    if (s.seenBelow & bit)
        return SeqCheck::Seen;
    s.seenBelow |= bit;
    return SeqCheck::Fresh;
}

} // namespace vyr::terminal
