#include "answer_cache.h"

#include <algorithm>

namespace vyr::terminal {

AnswerCache::Limits AnswerCache::Limits::forTerminals(std::uint32_t count)
{
    const std::size_t n = std::max<std::uint32_t>(count, 1);
    // Never so small that a burst of a technician's commands is forgotten
    // within a retransmission's lifetime.
    return Limits{std::clamp<std::size_t>(kProcessEntries / n, 16, kCapacity),
                  std::clamp<std::size_t>(kProcessBytes / n, 4 * 1024, kByteBudget)};
}

AnswerCache::AnswerCache() : AnswerCache(Limits{})
{
}

AnswerCache::AnswerCache(Limits limits) : limits_(limits)
{
}

void AnswerCache::setCost(Shares::iterator share, std::size_t cost)
{
    byCost_.erase({share->second.cost, share->first});
    share->second.cost = cost;
    if (share->second.entries.empty()) {
        shares_.erase(share);
        return;
    }
    byCost_.insert({cost, share->first});
}

void AnswerCache::dropOldest(Shares::iterator share)
{
    Share& s = share->second;
    const std::size_t cost = costOf(s.entries.front());
    s.entries.pop_front();
    --entries_;
    cost_ -= cost;
    setCost(share, s.cost - cost);
}

void AnswerCache::expire(Shares::iterator share, Clock::time_point now)
{
    Share& s = share->second;
    std::size_t cost = s.cost;
    while (!s.entries.empty() && now - s.entries.front().storedAt >= kLifetime) {
        cost -= costOf(s.entries.front());
        cost_ -= costOf(s.entries.front());
        --entries_;
        s.entries.pop_front();
    }
    if (cost != s.cost || s.entries.empty())
        setCost(share, cost);
}

void AnswerCache::sweep(Clock::time_point now)
{
    // Every host's share is looked at now and then, not on every datagram.
    if (now - lastSweep_ < std::chrono::seconds(1))
        return;
    lastSweep_ = now;
    for (auto it = shares_.begin(); it != shares_.end();) {
        const auto next = std::next(it);
        expire(it, now);
        it = next;
    }
}

const AnswerCache::Entry* AnswerCache::find(const Requester& from, std::uint32_t txid, Clock::time_point now)
{
    sweep(now);
    const auto share = shares_.find(from.address);
    if (share == shares_.end())
        return nullptr;
    expire(share, now);
    const auto again = shares_.find(from.address);
    if (again == shares_.end())
        return nullptr;
    // Newest first: a requester that reuses a txid after the old answer is gone
    // still finds only what it asked last.
    const auto& entries = again->second.entries;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->txid == txid && it->from == from)
            return &*it;
    return nullptr;
}

void AnswerCache::remember(const Requester& from, std::uint32_t txid, std::uint8_t type, std::size_t size,
                           std::vector<std::uint8_t> answer, Clock::time_point now, Clock::time_point sendsAt)
{
    sweep(now);
    Entry entry{from, txid, type, size, std::move(answer), now, sendsAt};
    const std::size_t cost = costOf(entry);
    while (!byCost_.empty() && (entries_ >= limits_.entries || cost_ + cost > limits_.bytes))
        dropOldest(shares_.find(byCost_.rbegin()->second));
    auto share = shares_.try_emplace(from.address).first;
    share->second.entries.push_back(std::move(entry));
    ++entries_;
    cost_ += cost;
    setCost(share, share->second.cost + cost);
}

} // namespace vyr::terminal
