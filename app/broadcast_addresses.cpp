/*
 * Works out where discovery broadcasts go on each local network. systemAdapters lists the kernel's
 * IPv4 addresses with their labels, adaptersOf groups them by interface, and directedBroadcasts
 * turns each adapter's first address and mask into a broadcast address. Only systemAdapters asks
 * the system; the other functions work purely on their arguments.
 */
#include "broadcast_addresses.h"

#include "value_forms.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace vyr {

std::string directedBroadcast(const std::string& address, const std::string& mask)
{
    const std::uint32_t a = hostAddressFromText(address);
    const std::uint32_t m = hostAddressFromText(mask);
    return dottedQuad((a & m) | ~m);
}

std::vector<std::string> directedBroadcasts(const std::vector<Adapter>& adapters, std::size_t limit)
{
    std::vector<std::string> texts;
    for (const Adapter& adapter : adapters) {
        // The limit counts the texts produced, so skipped adapters do not use it up.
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
        // The longest matching prefix wins: for the label "eth10:1" and the names "eth1" and
        // "eth10", the result is "eth10". An exact match returns at once.
        if (name.size() > best.size() && label.compare(0, name.size(), name) == 0)
            best = name;
    }
    if (!best.empty())
        return best;
    // When no name fits, the part before the colon serves, so "eth0:1" gives "eth0"; a label
    // without a colon is returned whole.
    return label.substr(0, label.find(':'));
}

std::vector<Adapter> adaptersOf(const std::vector<LabelledIpv4>& addresses,
                                const std::vector<std::string>& interfaceNames)
{
    std::vector<Adapter> adapters;
    for (const LabelledIpv4& entry : addresses) {
        const std::string name = interfaceOfLabel(entry.label, interfaceNames);
        // Adapters keep the order of their first address. The labels eth0, wlan0, eth0:1 give two
        // adapters, eth0 with two addresses and then wlan0.
        auto known = std::find_if(adapters.begin(), adapters.end(),
                                  [&](const Adapter& adapter) { return adapter.name == name; });
        if (known == adapters.end())
            adapters.push_back(Adapter{name, {entry.ipv4}});
        else
            known->ipv4.push_back(entry.ipv4);
    }
    return adapters;
}

AdapterList systemAdapters()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<LabelledIpv4> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs also lists interfaces without an address and entries of other families; the
        // cast below is valid only for AF_INET.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        // The mask gives the network; the kernel's broadcast field is not used,
        // since an address added without one reports itself there.
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        // Without a mask the address counts as a network of its own, so its broadcast address is
        // the address itself.
        const std::uint32_t maskValue = mask ? ntohl(mask->sin_addr.s_addr) : 0xFFFFFFFFu;
        addresses.push_back({entry->ifa_name, AdapterIpv4{dottedQuad(ntohl(address->sin_addr.s_addr)),
                                                          dottedQuad(maskValue)}});
    }
    freeifaddrs(list);

    // getifaddrs names an IPv4 address by its label; the interfaces' own names
    // say which interface a label belongs to.
    std::vector<std::string> interfaceNames;
    if (struct if_nameindex* names = if_nameindex()) {
        // The array ends with an entry whose index is 0 and whose name is null. If the array
        // cannot be had, the names stay empty and labels are cut at the colon.
        for (const struct if_nameindex* n = names; n->if_index != 0 && n->if_name; ++n)
            interfaceNames.emplace_back(n->if_name);
        if_freenameindex(names);
    }
    return adaptersOf(addresses, interfaceNames);
}

} // namespace vyr
