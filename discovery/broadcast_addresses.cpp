/*
 * Groups labelled IPv4 addresses into adapters and computes a broadcast address per adapter:
 * adaptersOf finds the interface of each label through interfaceOfLabel, and directedBroadcasts
 * takes such a list and uses the first address of an adapter.
 */
#include "broadcast_addresses.h"

#include "value_forms.h"

#include <algorithm>
#include <cstdint>

namespace vyr {

std::string directedBroadcast(const std::string& address, const std::string& mask)
{
    const std::uint32_t a = hostAddressFromText(address);
    const std::uint32_t m = hostAddressFromText(mask);
    // Keeps the network bits and sets the host bits: an address octet 20 under a mask octet 240
    // gives 16 | 15 = 31. A mask text that can't be read counts as all ones, which leaves the
    // address unchanged.
    return dottedQuad((a & m) | ~m);
}

std::vector<std::string> directedBroadcasts(const std::vector<Adapter>& adapters, std::size_t limit)
{
    std::vector<std::string> texts;
    for (const Adapter& adapter : adapters) {
        if (texts.size() >= limit)
            break;
        if (adapter.ipv4.empty())
            continue;
        texts.push_back(directedBroadcast(adapter.ipv4.front().address, adapter.ipv4.front().mask));
    }
    return texts;
}

std::string interfaceOfLabel(const std::string& label, const std::vector<std::string>& interfaceNames)
{
    std::string best;
    for (const std::string& name : interfaceNames) {
        if (name == label)
            return name;
        // The longer match wins: "eth10:1" begins with both "eth1" and "eth10", and belongs to
        // "eth10".
        if (name.size() > best.size() && label.compare(0, name.size(), name) == 0)
            best = name;
    }
    if (!best.empty())
        return best;
    return label.substr(0, label.find(':'));
}

std::vector<Adapter> adaptersOf(const std::vector<LabelledIpv4>& addresses,
                                const std::vector<std::string>& interfaceNames)
{
    std::vector<Adapter> adapters;
    for (const LabelledIpv4& entry : addresses) {
        const std::string name = interfaceOfLabel(entry.label, interfaceNames);
        auto known = std::find_if(adapters.begin(), adapters.end(),
                                  [&](const Adapter& adapter) { return adapter.name == name; });
        if (known == adapters.end())
            adapters.push_back(Adapter{name, {entry.ipv4}});
        else
            known->ipv4.push_back(entry.ipv4);
    }
    return adapters;
}

} // namespace vyr
