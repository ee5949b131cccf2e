#include "answer_cache.h"

namespace vyr::terminal {

void AnswerCache::dropOldest()
{
    bytes_ -= entries_.front().answer.size();
    entries_.pop_front();
}

void AnswerCache::dropExpired(Clock::time_point now)
{
    while (!entries_.empty() && now - entries_.front().storedAt >= kLifetime)
        dropOldest();
}

const AnswerCache::Entry* AnswerCache::find(const Requester& from, std::uint32_t txid, Clock::time_point now)
{
    dropExpired(now);
    // Newest first: a requester that reuses a txid after the old answer is gone
    // still finds only what it asked last. 256 entries keep the scan cheap.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->txid == txid && it->from == from)
            return &*it;
    return nullptr;
}

void AnswerCache::remember(const Requester& from, std::uint32_t txid, std::vector<std::uint8_t> answer,
                           Clock::time_point now, Clock::time_point sendsAt)
{
    dropExpired(now);
    while (!entries_.empty() && (entries_.size() >= kCapacity || bytes_ + answer.size() > kByteBudget))
        dropOldest();
    bytes_ += answer.size();
    entries_.push_back(Entry{from, txid, std::move(answer), now, sendsAt});
}

} // namespace vyr::terminal
