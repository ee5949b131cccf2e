// The library's terminal numbers: each identity seen in an answer gets the next
// free number, kept for the life of the process, with the address it last
// answered from. Not locked: its owner serialises access.
#pragma once

#include "korv_sdk.h"
#include "wire.h"

#include "ipv4.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vyr::sdk {

struct KnownDevice {
    wire::Identity identity{};
    in_addr address{};
    bool locked = false;      // as its last answer said
    std::uint8_t schemes = 0; // the lock exchanges it speaks, when locked
    // Seen locked once: from then on nothing for it goes plain, and an open
    // answer with its identity is an impostor's. Only a password removal made
    // inside a session clears it.
    bool sealedOnly = false;
};

// How an answer reached the library: a broadcast search takes answers from
// anyone, a unicast exchange only from the address that was asked.
enum class AnswerSource { Discovery, Unicast };

class DeviceRegistry {
public:
    // Numbers are never given again, so the registry is bounded: past
    // KORV_MAX_NUMBERS no identity gets a new one, and a search stops giving
    // new numbers KORV_NUMBERS_KEPT_FOR_QUERY earlier, so a flood of strangers
    // answering broadcasts still leaves numbers for terminals that are asked
    // by address.
    static constexpr std::size_t kMostNumbers = KORV_MAX_NUMBERS;
    static constexpr std::size_t kKeptForUnicast = KORV_NUMBERS_KEPT_FOR_QUERY;

    // The identity's number (a new one the first time), its address now `from`;
    // nullopt for a new identity when no number is left for its source.
    std::optional<std::int32_t> note(const wire::Identity& identity, in_addr from,
                                     AnswerSource source = AnswerSource::Unicast);

    // The identity's number without changing anything, if it has one.
    std::optional<std::int32_t> numberOf(const wire::Identity& identity) const;

    // What an answer or a refusal said about the terminal's lock: locked (with
    // the lock exchanges it speaks; 0 keeps the ones known) or open.
    // Locking also makes the terminal sealed-only; opening does not.
    void setLocked(std::int32_t number, bool locked, std::uint8_t schemes = 0);
    // Its password was removed inside a session: open, and plain again.
    void unlockedInSession(std::int32_t number);

    // The terminal with this number, or nullopt when no answer has named it.
    std::optional<KnownDevice> find(std::int32_t number) const;

    std::size_t size() const { return byNumber_.size(); }

private:
    std::vector<KnownDevice> byNumber_;
    std::map<wire::Identity, std::int32_t> numbers_;
};

} // namespace vyr::sdk
