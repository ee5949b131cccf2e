/*
 * Gives each identity a number that is also its index in byNumber_, while numbers_ maps the
 * identity back to it. Both grow together in note and nothing is removed, which keeps every number
 * valid. The lock state starts open and changes only through setLocked and unlockedInSession,
 * which ignore unknown numbers.
 */
#include "device_registry.h"

namespace vyr::sdk {

std::optional<std::int32_t> DeviceRegistry::note(const wire::Identity& identity, in_addr from,
                                                 AnswerSource source)
{
    // Known identities are handled before the limit check, so a full registry still updates their
    // addresses.
    if (const auto it = numbers_.find(identity); it != numbers_.end()) {
        byNumber_[static_cast<std::size_t>(it->second)].address = from;
        return it->second;
    }
    const std::size_t limit = source == AnswerSource::Unicast ? kMostNumbers : kMostNumbers - kKeptForUnicast;
    if (byNumber_.size() >= limit)
        return std::nullopt;
    const auto number = static_cast<std::int32_t>(byNumber_.size());
    numbers_.emplace(identity, number);
    byNumber_.push_back(KnownDevice{identity, from});
    return number;
}

std::optional<std::int32_t> DeviceRegistry::numberOf(const wire::Identity& identity) const
{
    const auto it = numbers_.find(identity);
    if (it == numbers_.end())
        return std::nullopt;
    return it->second;
}

void DeviceRegistry::setLocked(std::int32_t number, bool locked, std::uint8_t schemes)
{
    if (number >= 0 && static_cast<std::size_t>(number) < byNumber_.size()) {
        KnownDevice& d = byNumber_[static_cast<std::size_t>(number)];
        // Once sealed, a terminal stays locked here: setLocked(n, false) after a lock computes
        // false || true.
        d.locked = locked || d.sealedOnly;
        d.sealedOnly = d.locked;
        if (schemes != 0)
            d.schemes = schemes;
        else if (locked && d.schemes == 0)
            d.schemes = wire::kLockSchemes; // a refusal with status 5 names no scheme: try ours
    }
}

void DeviceRegistry::unlockedInSession(std::int32_t number)
{
    if (number >= 0 && static_cast<std::size_t>(number) < byNumber_.size()) {
        KnownDevice& d = byNumber_[static_cast<std::size_t>(number)];
        d.locked = false;
        d.sealedOnly = false;
    }
}

std::optional<KnownDevice> DeviceRegistry::find(std::int32_t number) const
{
    if (number < 0 || static_cast<std::size_t>(number) >= byNumber_.size())
        return std::nullopt;
    // Returns a copy, which later answers do not update.
    return byNumber_[static_cast<std::size_t>(number)];
}

} // namespace vyr::sdk
