#include "value_forms.h"

#include "ipv4.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace vyr {

std::string dottedQuad(std::uint32_t a)
{
    // Fits the longest text, 15 characters and the closing zero.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (a >> 24) & 0xFFu, (a >> 16) & 0xFFu, (a >> 8) & 0xFFu,
                  a & 0xFFu);
    return buf;
}

std::uint32_t hostAddressFromText(const std::string& text)
{
    // c_str() stops at an embedded zero byte, as the platform call would.
    return ntohl(inet_addr(text.c_str()));
}

std::optional<std::uint32_t> parseDottedQuad(std::string_view text)
{
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);

    std::uint32_t value = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (text.empty() || text.front() != '.')
                return std::nullopt;
            text.remove_prefix(1);
        }
        unsigned number = 0;
        std::size_t digits = 0;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
            // A fourth digit ends the parse, so number is at most 999 when it is tested against
            // 255.
            if (digits == 3)
                return std::nullopt;
            number = number * 10 + static_cast<unsigned>(text[digits] - '0');
            ++digits;
        }
        if (digits == 0 || number > 255)
            return std::nullopt;
        text.remove_prefix(digits);
        value = (value << 8) | number;
    }
    if (!text.empty())
        return std::nullopt;
    return value;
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
        // For "2147483648" the last digit lifts value past the limit, and the clamp below makes it
        // 2147483647; further digits are only skipped. With a minus sign the limit is 2147483648,
        // so the same digits give the exact minimum.
        if (value <= limit)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (value > limit)
        value = limit;
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace vyr
