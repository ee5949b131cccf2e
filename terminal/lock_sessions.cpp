/*
 * Holds the state behind locked sessions in three independent parts: waits after wrong passwords,
 * one-time resume tokens, and the table of sessions with their replay windows. Time comes in from
 * the caller and nothing runs on a timer, so old entries leave only when a later call meets or
 * sweeps them. For a password, waitFor is asked first and then failed or succeeded records the
 * outcome; for a session, find yields the entry whose sequence numbers take then checks.
 */
#include "lock_sessions.h"

#include <algorithm>

namespace vyr::terminal {

Clock::duration GuessLimiter::waitFor(std::uint32_t address, Clock::time_point now)
{
    Clock::duration wait = Clock::duration::zero();
    // With the budget full, the front is the oldest of the last 30 failures, and the next password
    // waits until that one leaves the window. If it happened 20 s ago the wait is 40 s; if over 60
    // s ago the difference is negative and zero stands.
    if (recent_.size() >= kBudget)
        wait = std::max(recent_.front() + kBudgetWindow - now, wait);
    const auto it = records_.find(address);
    if (it == records_.end())
        return wait;
    if (now - it->second.lastFailure >= kForgetAfter) {
        records_.erase(it);
        return wait;
    }
    // A waitUntil already past gives a negative difference, so the terminal-wide wait wins.
    return std::max(it->second.waitUntil - now, wait);
}

void GuessLimiter::forgetOld(Clock::time_point now)
{
    std::erase_if(records_, [&](const auto& e) { return now - e.second.lastFailure >= kForgetAfter; });
}

void GuessLimiter::failed(std::uint32_t address, Clock::time_point now)
{
    // Counted before the per-address part, so the failure uses up budget even when the address
    // gets no record below.
    recent_.push_back(now);
    while (recent_.size() > kBudget)
        recent_.pop_front();
    auto it = records_.find(address);
    if (it == records_.end()) {
        // The sweep walks the whole map, so it is left until the map is full.
        if (records_.size() >= kMostAddresses)
            forgetOld(now);
        if (records_.size() >= kMostAddresses) {
            // Only when failures were judged past the budget (a token's
            // session): an address that no longer waits may go, never one
            // that still does.
            auto done = records_.end();
            // Among addresses that no longer wait, picks the one whose last failure is longest
            // ago.
            for (auto r = records_.begin(); r != records_.end(); ++r)
                if (r->second.waitUntil <= now &&
                    (done == records_.end() || r->second.lastFailure < done->second.lastFailure))
                    done = r;
            // Every recorded address still waits, so the new one goes without a record.
            if (done == records_.end())
                return;
            records_.erase(done);
        }
        it = records_.emplace(address, Record{}).first;
    } else if (now - it->second.lastFailure >= kForgetAfter) {
        it->second = Record{};
    }
    Record& r = it->second;
    ++r.failures;
    r.lastFailure = now;
    // The third failure waits 1 s, the fourth 2 s, the eighth 32 s, and the ninth would wait 64 s
    // but is held to 60. Capping the doublings at 16 keeps the shift within an int however many
    // failures pile up.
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

void ResumeTokens::issue(wire::SessionId id, const lock::Key& resumeKey, Clock::time_point now)
{
    std::erase_if(tokens_, [&](const auto& e) { return now - e.second.issued >= kLifetime; });
    // Expired tokens are already gone, so a live one is given up only when 16 remain.
    if (tokens_.size() >= kMost) {
        const auto oldest =
            std::min_element(tokens_.begin(), tokens_.end(),
                             [](const auto& a, const auto& b) { return a.second.issued < b.second.issued; });
        tokens_.erase(oldest);
    }
    tokens_.insert_or_assign(id, Token{resumeKey, now});
}

bool ResumeTokens::take(wire::SessionId id, const wire::Hello& hello, const wire::Tag& proof,
                        Clock::time_point now)
{
    const auto it = tokens_.find(id);
    if (it == tokens_.end())
        return false;
    if (now - it->second.issued >= kLifetime) {
        tokens_.erase(it);
        return false;
    }
    // The proof is recomputed from the stored key and this HELLO, so it does not carry over to a
    // HELLO with different contents.
    if (!lock::tagMatches(lock::resumeProof(it->second.key, hello), proof))
        return false;
    // Erased only after the match, which makes the token single-use: the same HELLO sent again
    // finds nothing.
    tokens_.erase(it);
    return true;
}

bool SessionTable::expired(const LockSession& s, Clock::time_point now) const
{
    // Activity does not extend the time allowed for a CONFIRM, which runs from creation. Once
    // confirmed, a session used every minute still ends after 60 minutes.
    if (!s.confirmed)
        return now - s.created >= kConfirmWithin;
    return now - s.lastUsed >= kIdleLifetime || now - s.created >= kLifetime;
}

std::size_t SessionTable::waiting(Clock::time_point now)
{
    // Sweeping first keeps dead sessions out of the count and frees their places in the table.
    std::erase_if(sessions_, [&](const auto& e) { return expired(e.second, now); });
    return static_cast<std::size_t>(
        std::count_if(sessions_.begin(), sessions_.end(), [](const auto& e) { return !e.second.confirmed; }));
}

LockSession& SessionTable::add(LockSession session)
{
    // One pass that keeps the best candidate so far. With a null second argument, better only says
    // whether a session qualifies at all; the result is end() when none does.
    const auto pick = [&](auto better) {
        auto victim = sessions_.end();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (victim == sessions_.end() ? better(it->second, nullptr) : better(it->second, &victim->second))
                victim = it;
        return victim;
    };
    const auto oldestWaiting = [](bool (*eligible)(const LockSession&, const LockSession&),
                                  const LockSession& adding) {
        return [eligible, &adding](const LockSession& s, const LockSession* best) {
            return !s.confirmed && eligible(s, adding) && (best == nullptr || s.created < best->created);
        };
    };
    auto victim = sessions_.end();
    // A proven address beyond its share of waiting sessions gives up its own oldest.
    const auto sameAddress = [](const LockSession& s, const LockSession& a) {
        return s.proven && s.peer.address == a.peer.address;
    };
    const auto own = std::count_if(sessions_.begin(), sessions_.end(), [&](const auto& e) {
        return !e.second.confirmed && sameAddress(e.second, session);
    });
    // A proven address with two waiting sessions that adds a third loses its older one, even when
    // the table has room.
    if (session.proven && static_cast<std::size_t>(own) >= kWaitingPerAddress)
        victim = pick(oldestWaiting(sameAddress, session));
    if (victim == sessions_.end() && sessions_.size() >= kMostSessions) {
        // Any host can make unproven sessions, so they go first; a session that
        // waits for its CONFIRM goes before one that is open.
        victim =
            pick(oldestWaiting([](const LockSession& s, const LockSession&) { return !s.proven; }, session));
        if (victim == sessions_.end())
            victim =
                pick(oldestWaiting([](const LockSession&, const LockSession&) { return true; }, session));
        // No session is waiting at this point, so the choice is among confirmed ones, and a full
        // table always yields one.
        if (victim == sessions_.end())
            victim = pick([](const LockSession& s, const LockSession* best) {
                return best == nullptr || s.lastUsed < best->lastUsed;
            });
    }
    if (victim != sessions_.end())
        sessions_.erase(victim);
    // Copied first, because session is moved from in the next statement. The returned reference
    // stays valid until that entry is erased.
    const wire::SessionId id = session.id;
    return sessions_.insert_or_assign(id, std::move(session)).first->second;
}

// The pointer lasts until the session is erased, which a later add or waiting may do. lastUsed is
// not touched here, so the idle limit moves on only when the caller updates it.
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

// A fresh number is recorded at once and cannot be taken back: after a jump to a very high one,
// ordinary numbers more than 64 below it are TooOld.
SessionTable::SeqCheck SessionTable::take(LockSession& s, std::uint64_t seq)
{
    if (!s.anySeq || seq > s.highestSeq) {
        // Bit i of seenBelow stands for highestSeq - 1 - i; the old highest
        // becomes bit shift - 1.
        if (!s.anySeq) {
            s.seenBelow = 0;
        } else {
            // Going from 10 to 13 gives shift 3: the old bits move up three places and bit 2 now
            // stands for 10. A shift of 64 has its own case because shifting a 64-bit value by its
            // full width is undefined; only the old highest is still in the window, at bit 63.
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
    // With 13 as the highest, a late 10 has back 3 and tests bit 2, the bit set for it above. A
    // distance of 64 is the last one the bitmap covers.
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
