// The directed-broadcast addresses of the local networks, one per adapter, for
// discovery. The adapter list comes from the system (getifaddrs) or, in tests,
// from a hand-made list; the arithmetic is the same for both.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vyr {

// One IPv4 address of an adapter with its mask, both in dotted-quad text.
struct AdapterIpv4 {
    std::string address;
    std::string mask;
    friend bool operator==(const AdapterIpv4&, const AdapterIpv4&) = default;
};

// One network adapter with its IPv4 addresses in the platform's order.
struct Adapter {
    std::string name;
    std::vector<AdapterIpv4> ipv4;
    friend bool operator==(const Adapter&, const Adapter&) = default;
};

// The adapters in the platform's order, or nothing when the list cannot be had.
using AdapterList = std::optional<std::vector<Adapter>>;
using AdapterSource = std::function<AdapterList()>;

// The most addresses a discovery is given.
inline constexpr std::size_t kMaxBroadcastAddresses = 8;

// Every interface that has an IPv4 address, in the kernel's order, each with its
// IPv4 addresses in that order. Nothing when getifaddrs fails.
AdapterList systemAdapters();

// (A AND M) OR (NOT M) of an address and its mask, as dotted-quad text. Texts
// are read as inet_addr reads them.
std::string directedBroadcast(const std::string& address, const std::string& mask);

// One broadcast text per adapter, from its first IPv4 address only, in adapter
// order, at most `limit`. Adapters without an IPv4 address contribute nothing.
std::vector<std::string> directedBroadcasts(const std::vector<Adapter>& adapters,
                                            std::size_t limit = kMaxBroadcastAddresses);

} // namespace vyr
