/*
 * Keeps recent answers in one queue, with a running byte cost in total and per host. Looking up
 * and storing both drop expired entries first; storing then evicts until the new entry fits,
 * charges its cost and appends it. An entry is charged going in and released coming out, so cost_
 * and hosts_ stay in step with entries_. Callers must pass times that do not go backwards, because
 * expiry stops at the first young entry.
 */
#include "answer_cache.h"

#include <algorithm>

namespace vyr::terminal {

AnswerCache::Limits AnswerCache::Limits::forTerminals(std::uint32_t count)
{
    // A count of 0 is taken as 1 to avoid dividing by zero. With 1000 terminals each gets 65
    // entries and 16777 bytes.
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

void AnswerCache::charge(std::uint32_t address, std::size_t cost)
{
    cost_ += cost;
    for (HostCost& h : hosts_)
        if (h.address == address) {
            h.cost += cost;
            return;
        }
    hosts_.push_back({address, cost});
}

void AnswerCache::release(std::uint32_t address, std::size_t cost)
{
    cost_ -= cost;
    for (auto it = hosts_.begin(); it != hosts_.end(); ++it)
        if (it->address == address) {
            it->cost -= cost;
            // An entry costs at least kEntryCost, so zero means the host has none left.
            if (it->cost == 0)
                hosts_.erase(it);
            return;
        }
}

void AnswerCache::expire(Clock::time_point now)
{
    while (!entries_.empty() && now - entries_.front().storedAt >= kLifetime) {
        release(entries_.front().from.address, costOf(entries_.front()));
        entries_.pop_front();
    }
}

void AnswerCache::dropOldestOfLargestHost()
{
    // Needs a non-empty queue; otherwise there is no largest host to read.
    const auto largest = std::max_element(
        hosts_.begin(), hosts_.end(), [](const HostCost& a, const HostCost& b) { return a.cost < b.cost; });
    // Copied out because release may erase the element that largest points to.
    const std::uint32_t host = largest->address;
    const auto oldest = std::find_if(entries_.begin(), entries_.end(),
                                     [host](const Entry& e) { return e.from.address == host; });
    release(host, costOf(*oldest));
    entries_.erase(oldest);
}

// The returned pointer holds only until the next find or remember, which may erase entries.
const AnswerCache::Entry* AnswerCache::find(const Requester& from, std::uint32_t txid, Clock::time_point now)
{
    expire(now);
    // Newest first: a requester that reuses a txid after the old answer is gone
    // still finds only what it asked last.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->txid == txid && it->from == from)
            return &*it;
    return nullptr;
}

void AnswerCache::remember(const Requester& from, std::uint32_t txid, std::uint8_t type, std::size_t size,
                           std::vector<std::uint8_t> answer, Clock::time_point now, Clock::time_point sendsAt)
{
    expire(now);
    Entry entry{from, txid, type, size, std::move(answer), now, sendsAt};
    const std::size_t cost = costOf(entry);
    // The empty check ends the loop, so an answer dearer than the whole byte limit is still
    // stored, alone.
    while (!entries_.empty() && (entries_.size() >= limits_.entries || cost_ + cost > limits_.bytes))
        dropOldestOfLargestHost();
    charge(from.address, cost);
    entries_.push_back(std::move(entry));
}

} // namespace vyr::terminal
