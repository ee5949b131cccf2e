// The answers a terminal has given lately, so a retransmitted request gets the
// same answer again instead of being applied again.
//
// Each requesting host has a share of its own: when the memory is full, the
// oldest answer of the host holding the most goes, so a host that floods the
// terminal with requests forgets its own answers first and cannot push out a
// technician's. Answers that a repeat can compute again (the device record)
// are remembered without their bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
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
    static constexpr std::chrono::seconds kLifetime{10};
    static constexpr std::size_t kCapacity = 256;
    // Large custom replies would let a flood of requests hold megabytes per
    // terminal; beyond this many bytes of answers the oldest go as well.
    static constexpr std::size_t kByteBudget = 256 * 1024;
    // What one process playing many terminals spends at most on all of them,
    // per kind of memory (a terminal has two, see Terminal).
    static constexpr std::size_t kProcessBytes = 16 * 1024 * 1024;
    static constexpr std::size_t kProcessEntries = 64 * 1024;
    // Each entry's own bookkeeping, charged to the byte budget with its answer.
    static constexpr std::size_t kEntryCost = 96;

    struct Limits {
        std::size_t entries = kCapacity;
        std::size_t bytes = kByteBudget;
        // Each terminal's limits when one process plays `count` of them: the
        // process as a whole stays within kProcessBytes and kProcessEntries.
        static Limits forTerminals(std::uint32_t count);
    };

    struct Entry {
        Requester from;
        std::uint32_t txid = 0;
        std::uint8_t type = 0;            // the answer's message type
        std::size_t size = 0;             // the answer's size in bytes
        std::vector<std::uint8_t> answer; // the whole datagram; empty when a repeat computes it again
        Clock::time_point storedAt;
        Clock::time_point sendsAt; // later than storedAt for a delayed discovery answer
    };

    AnswerCache();
    explicit AnswerCache(Limits limits);

    const Limits& limits() const { return limits_; }

    // The remembered answer to this request, if it is younger than kLifetime.
    const Entry* find(const Requester& from, std::uint32_t txid, Clock::time_point now);

    // Remembers an answer of `type` and `size` bytes; `answer` holds its bytes,
    // or nothing when a repeat computes it again. When the limits would be
    // exceeded, the oldest answers of the host holding the most go first.
    void remember(const Requester& from, std::uint32_t txid, std::uint8_t type, std::size_t size,
                  std::vector<std::uint8_t> answer, Clock::time_point now, Clock::time_point sendsAt);

    std::size_t size() const { return entries_.size(); }
    // Bytes charged: stored answers plus kEntryCost per entry.
    std::size_t bytes() const { return cost_; }

private:
    struct HostCost {
        std::uint32_t address;
        std::size_t cost;
    };

    static std::size_t costOf(const Entry& e) { return e.answer.size() + kEntryCost; }
    void charge(std::uint32_t address, std::size_t cost);
    void release(std::uint32_t address, std::size_t cost);
    void expire(Clock::time_point now);
    void dropOldestOfLargestHost();

    Limits limits_;
    // One queue, oldest first, for all hosts: a few hundred entries at most, so
    // a scan is cheap, and one queue per terminal costs far less than one per host.
    std::deque<Entry> entries_;
    std::vector<HostCost> hosts_; // what each host's answers cost, for the hosts that have any
    std::size_t cost_ = 0;
};

} // namespace vyr::terminal
