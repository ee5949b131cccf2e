#include "user_identity.h"

#include "utf8_text.h"

#include <windows.h>

#include <lmcons.h>

namespace vyr::platform {

std::string hostName()
{
    // The DNS host name, as gethostname gives it on Linux; NetBIOS's upper-case
    // 15-character name only where there is none.
    wchar_t name[256] = {};
    DWORD size = sizeof name / sizeof name[0];
    if (GetComputerNameExW(ComputerNameDnsHostname, name, &size) && size > 0)
        return utf8FromWide(std::wstring_view(name, size));
    size = sizeof name / sizeof name[0];
    if (GetComputerNameW(name, &size))
        return utf8FromWide(std::wstring_view(name, size));
    return {};
}

std::string loginName()
{
    wchar_t name[UNLEN + 1] = {};
    DWORD size = UNLEN + 1; // with the closing zero, which GetUserNameW counts
    if (!GetUserNameW(name, &size) || size == 0)
        return {};
    return utf8FromWide(std::wstring_view(name, size - 1));
}

} // namespace vyr::platform
