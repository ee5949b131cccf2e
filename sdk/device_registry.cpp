#include "device_registry.h"

namespace vyr::sdk {

std::int32_t DeviceRegistry::note(const wire::Identity& identity, in_addr from)
{
    const auto [it, added] = numbers_.try_emplace(identity, static_cast<std::int32_t>(byNumber_.size()));
    if (added)
        byNumber_.push_back(KnownDevice{identity, from});
    else
        byNumber_[static_cast<std::size_t>(it->second)].address = from;
    return it->second;
}

std::optional<KnownDevice> DeviceRegistry::find(std::int32_t number) const
{
    if (number < 0 || static_cast<std::size_t>(number) >= byNumber_.size())
        return std::nullopt;
    return byNumber_[static_cast<std::size_t>(number)];
}

} // namespace vyr::sdk
