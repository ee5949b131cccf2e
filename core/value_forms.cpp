#include "value_forms.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <limits>

namespace vyr {

std::string dottedQuad(std::uint32_t a)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (a >> 24) & 0xFFu, (a >> 16) & 0xFFu,
                  (a >> 8) & 0xFFu, a & 0xFFu);
    return buf;
}

std::uint32_t hostAddressFromText(const std::string& text)
{
    // c_str() stops at an embedded zero byte, as the platform call would.
    return ntohl(inet_addr(text.c_str()));
}

std::int32_t parseDecimal(const std::string& text)
{
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    // Accumulate as a magnitude and stop growing once past the limit, so very
    // long digit runs neither overflow nor wrap.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (value <= limit)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (value > limit)
        value = limit;
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace vyr
