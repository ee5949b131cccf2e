/*
 * Converts between text and a signed 16-bit number by hand, wrapping out-of-range input instead of
 * rejecting it.
 */
#include "signed16_text.h"

namespace vyr {

namespace {
// A fixed set, so the locale cannot change what is skipped, as it can with std::isspace.
bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

std::optional<std::int16_t> scanSigned16(std::string_view text)
{
    text = text.substr(0, kScannedNumberChars);
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Arithmetic modulo 2^16 keeps exactly the low 16 bits of the number,
    // however many digits follow.
    std::uint16_t value = 0;
    bool anyDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // With 6553 held, a digit 6 gives 65536, which the cast wraps to 0.
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
        anyDigit = true;
    }
    if (!anyDigit)
        return std::nullopt;
    // Negating after the wrap still yields the right low bits: "-40000" becomes 25536.
    if (negative)
        value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

std::string formatSigned16(std::int16_t value)
{
    return std::to_string(value);
}

} // namespace vyr
