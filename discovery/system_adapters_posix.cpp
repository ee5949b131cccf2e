// The adapter list of Linux: getifaddrs, named by interface.
#include "broadcast_addresses.h"

#include "value_forms.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace vyr {

AdapterList systemAdapters()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<LabelledIpv4> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        // The mask gives the network; the kernel's broadcast field is not used,
        // since an address added without one reports itself there.
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        const std::uint32_t maskValue = mask ? ntohl(mask->sin_addr.s_addr) : 0xFFFFFFFFu;
        addresses.push_back({entry->ifa_name, AdapterIpv4{dottedQuad(ntohl(address->sin_addr.s_addr)),
                                                          dottedQuad(maskValue)}});
    }
    freeifaddrs(list);

    // getifaddrs names an IPv4 address by its label; the interfaces' own names
    // say which interface a label belongs to.
    std::vector<std::string> interfaceNames;
    if (struct if_nameindex* names = if_nameindex()) {
        for (const struct if_nameindex* n = names; n->if_index != 0 && n->if_name; ++n)
            interfaceNames.emplace_back(n->if_name);
        if_freenameindex(names);
    }
    return adaptersOf(addresses, interfaceNames);
}

} // namespace vyr
