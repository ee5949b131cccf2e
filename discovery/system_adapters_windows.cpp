// The adapter list of Windows: GetAdaptersAddresses, in the system's order,
// each adapter under its friendly name with its IPv4 addresses and masks.
#include "broadcast_addresses.h"

#include "utf8_text.h"
#include "value_forms.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <vector>

namespace vyr {

AdapterList systemAdapters()
{
    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The size the system asks for can grow between two calls (an adapter
    // coming up): asked again a few times.
    ULONG size = 16 * 1024;
    std::vector<std::uint64_t> storage; // aligned for the records
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        storage.assign(size / sizeof(std::uint64_t) + 1, 0);
        result = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()), &size);
    }
    if (result == ERROR_NO_DATA)
        return std::vector<Adapter>{};
    if (result != NO_ERROR)
        return std::nullopt;
    std::vector<Adapter> adapters;
    for (auto* entry = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()); entry; entry = entry->Next) {
        Adapter adapter;
        adapter.name = entry->FriendlyName ? platform::utf8FromWide(entry->FriendlyName) : std::string();
        for (auto* unicast = entry->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const SOCKADDR* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET)
                continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(address);
            // The mask from the prefix length; the network's broadcast is then
            // worked out as on Linux, never taken from the system.
            const unsigned length = unicast->OnLinkPrefixLength > 32 ? 32 : unicast->OnLinkPrefixLength;
            const std::uint32_t mask = length == 0 ? 0 : 0xFFFFFFFFu << (32 - length);
            adapter.ipv4.push_back(AdapterIpv4{dottedQuad(ntohl(in->sin_addr.s_addr)), dottedQuad(mask)});
        }
        if (!adapter.ipv4.empty())
            adapters.push_back(std::move(adapter));
    }
    return adapters;
}

} // namespace vyr
