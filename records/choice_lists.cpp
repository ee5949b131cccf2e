/*
 * Maps codes and list positions to what the choice lists show; the spans view the header's
 * constant arrays, so they stay valid for the whole program.
 */
#include "choice_lists.h"

namespace vyr::choices {

std::vector<std::string> timeZoneEntries()
{
    std::vector<std::string> entries;
    for (int n = 0; n < kTimeZoneCount; ++n)
        entries.push_back(std::to_string(n));
    return entries;
}

int netModePositionForCode(int code)
{
    return (code >= 0 && code < static_cast<int>(kNetMode.size())) ? code : 2;
}

std::span<const char* const> cipherEntriesForAuthCode(int code)
{
    if (code == 0)
        return kCipherWep;
    // Code 3 falls through to the empty span, while position 3 below gives TKIP/AES.
    if (code == 1 || code == 2)
        return kCipherWpa;
    return {};
}

std::span<const char* const> cipherEntriesForChosenAuth(int position)
{
    return position == 0 ? std::span<const char* const>(kCipherWep)
                         : std::span<const char* const>(kCipherWpa);
}

} // namespace vyr::choices
