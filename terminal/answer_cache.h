// The answers a terminal has given lately, so a retransmitted request gets the
// same answer again instead of being applied again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace vyr::terminal {

using Clock = std::chrono::steady_clock;

struct Requester {
    std::uint32_t address = 0; // host order
    std::uint16_t port = 0;
    friend bool operator==(const Requester&, const Requester&) = default;
};

class AnswerCache {
public:
    static constexpr std::size_t kCapacity = 256;
    static constexpr std::chrono::seconds kLifetime{10};
    // Large custom replies would let a flood of requests hold megabytes per
    // terminal; beyond this many bytes of answers the oldest go first as well.
    static constexpr std::size_t kByteBudget = 256 * 1024;

    struct Entry {
        Requester from;
        std::uint32_t txid = 0;
        std::vector<std::uint8_t> answer; // the whole datagram
        Clock::time_point storedAt;
        Clock::time_point sendsAt; // later than storedAt for a delayed discovery answer
    };

    // The remembered answer to this request, if it is younger than kLifetime.
    const Entry* find(const Requester& from, std::uint32_t txid, Clock::time_point now);

    // Remembers an answer; the oldest ones go when kCapacity answers or
    // kByteBudget bytes would be exceeded.
    void remember(const Requester& from, std::uint32_t txid, std::vector<std::uint8_t> answer,
                  Clock::time_point now, Clock::time_point sendsAt);

    std::size_t size() const { return entries_.size(); }

private:
    void dropExpired(Clock::time_point now);
    void dropOldest();
    std::deque<Entry> entries_; // oldest first
    std::size_t bytes_ = 0;
};

} // namespace vyr::terminal
