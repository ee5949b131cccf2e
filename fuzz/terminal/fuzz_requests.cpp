// Feeds a played terminal a sequence of datagrams from three requesters, some
// arriving by broadcast, with time passing between them, and checks what must
// hold whatever arrives:
//  - no answer is more than three times the datagram that caused it;
//  - every answer is a datagram the protocol accepts;
//  - a broadcast brings an answer only to a DISCOVER;
//  - only a CONFIG naming this terminal (or a sealed command) changes it;
//  - a datagram repeated by the same requester within ten seconds of a copy
//    that was applied is not applied again.
//
// Input: steps of [requester, time step, length low, length high, bytes...];
// bit 2 of the requester byte makes the step a broadcast, the time step counts
// 10 ms units before the step.
#include "terminal.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace {

using namespace vyr::terminal;
namespace wire = vyr::wire;
using namespace std::chrono_literals;

constexpr std::uint32_t kAddress = 0x7F000101;
// Few enough that no memory limit is reached: the dedup check then holds exactly.
constexpr std::size_t kMostSteps = 64;

wire::Identity terminalIdentity()
{
    wire::Identity id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(i * 17 + 3);
    return id;
}

// A requester's datagram, to find its repeats.
using Sent = std::tuple<std::uint32_t, std::uint16_t, std::vector<std::uint8_t>>;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Requester requesters[3] = {{0x7F000001, 40000}, {0x7F000001, 40001}, {0x0A000002, 40000}};
    Terminal terminal(factoryState(kAddress, terminalIdentity()), [] { return Clock::duration(100ms); });
    Clock::time_point now = Clock::time_point{} + 1h;
    // When each datagram was applied. The terminal keeps that answer for
    // kLifetime and answers a repeat from it; a repeat answered from memory
    // does not make it last longer. (A different datagram with the same txid
    // is a repeat to the terminal: it gets the first one's answer, unapplied.)
    std::map<Sent, Clock::time_point> applied;
    std::size_t steps = 0;

    std::size_t at = 0;
    while (at + 4 <= size && steps++ < kMostSteps) {
        const std::uint8_t who = data[at];
        now += std::chrono::milliseconds(10 * data[at + 1]);
        const std::size_t length = std::min<std::size_t>(data[at + 2] | (data[at + 3] << 8), size - at - 4);
        at += 4;
        const std::vector<std::uint8_t> datagram(data + at, data + at + length);
        at += length;
        const Requester& from = requesters[(who & 3) % 3];
        const Arrival arrival = (who & 4) ? Arrival::Broadcast : Arrival::OwnAddress;

        const Outcome out = terminal.onDatagram(datagram, from, arrival, now);
        const auto request = wire::decode(datagram);

        if (out.answer.size() > wire::kAmplificationFactor * datagram.size())
            std::abort();
        if (!out.answer.empty() && !wire::decode(out.answer))
            std::abort();
        if (!out.answer.empty() && arrival == Arrival::Broadcast &&
            !(request && std::holds_alternative<wire::Discover>(request->body)))
            std::abort();
        const Sent sent{from.address, from.port, datagram};
        const auto seen = applied.find(sent);
        const bool remembered = seen != applied.end() && now - seen->second < AnswerCache::kLifetime;
        if (out.stateChanged) {
            // (A sealed command could too, inside a session, which takes a handshake.)
            const auto* config = request ? std::get_if<wire::Config>(&request->body) : nullptr;
            const bool sealed = request && std::holds_alternative<wire::SealedRequest>(request->body);
            if (!sealed && (config == nullptr || config->target != terminalIdentity()))
                std::abort();
            if (remembered)
                std::abort(); // a retransmission applied twice
            applied[sent] = now;
        }
    }
    return 0;
}
