// The directed-broadcast addresses of the local networks, one per adapter, for
// discovery. The adapter list comes from the system (getifaddrs on Linux,
// GetAdaptersAddresses on Windows) or, in tests,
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
// IPv4 addresses in that order. Nothing when the system gives no list. An address added
// with a label (ip addr add ... dev eth0 label eth0:1) belongs to its interface:
// an adapter is the interface, whatever its addresses' labels.
AdapterList systemAdapters();

// One IPv4 address as the system lists it: under its label, which is the
// interface's name unless the address was given a label of its own.
struct LabelledIpv4 {
    std::string label;
    AdapterIpv4 ipv4;
};

// The interface a label belongs to: the label itself when it names an
// interface, else the longest interface name it begins with (a label starts
// with its interface's name), else its part before the first ':'.
std::string interfaceOfLabel(const std::string& label, const std::vector<std::string>& interfaceNames);

// The adapters of a list of labelled addresses, in the order the interfaces
// first appear, each with its addresses in list order.
std::vector<Adapter> adaptersOf(const std::vector<LabelledIpv4>& addresses,
                                const std::vector<std::string>& interfaceNames);

// (A AND M) OR (NOT M) of an address and its mask, as dotted-quad text. Texts
// are read as inet_addr reads them.
std::string directedBroadcast(const std::string& address, const std::string& mask);

// One broadcast text per adapter, from its first IPv4 address only, in adapter
// order, at most `limit`. Adapters without an IPv4 address contribute nothing.
std::vector<std::string> directedBroadcasts(const std::vector<Adapter>& adapters,
                                            std::size_t limit = kMaxBroadcastAddresses);

} // namespace vyr
