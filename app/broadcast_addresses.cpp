#include "broadcast_addresses.h"

#include "value_forms.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <ifaddrs.h>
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
        if (texts.size() >= limit)
            break;
        if (adapter.ipv4.empty())
            continue;
        texts.push_back(directedBroadcast(adapter.ipv4.front().address, adapter.ipv4.front().mask));
    }
    return texts;
}

AdapterList systemAdapters()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<Adapter> adapters;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        // The mask gives the network; the kernel's broadcast field is not used,
        // since an address added without one reports itself there.
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        const std::uint32_t maskValue = mask ? ntohl(mask->sin_addr.s_addr) : 0xFFFFFFFFu;
        AdapterIpv4 ipv4{dottedQuad(ntohl(address->sin_addr.s_addr)), dottedQuad(maskValue)};

        const std::string name = entry->ifa_name;
        auto known = std::find_if(adapters.begin(), adapters.end(),
                                  [&](const Adapter& adapter) { return adapter.name == name; });
        if (known == adapters.end())
            adapters.push_back(Adapter{name, {std::move(ipv4)}});
        else
            known->ipv4.push_back(std::move(ipv4));
    }
    freeifaddrs(list);
    return adapters;
}

} // namespace vyr
