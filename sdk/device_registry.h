// The library's terminal numbers: each identity seen in an answer gets the next
// free number, kept for the life of the process, with the address it last
// answered from. Not locked: its owner serialises access.
#pragma once

#include "wire.h"

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vyr::sdk {

struct KnownDevice {
    wire::Identity identity{};
    in_addr address{};
};

class DeviceRegistry {
public:
    // The identity's number (a new one the first time), its address now `from`.
    std::int32_t note(const wire::Identity& identity, in_addr from);

    // The terminal with this number, or nullopt when no answer has named it.
    std::optional<KnownDevice> find(std::int32_t number) const;

private:
    std::vector<KnownDevice> byNumber_;
    std::map<wire::Identity, std::int32_t> numbers_;
};

} // namespace vyr::sdk
