// The value forms every record, control and document shares: dotted-quad
// addresses, the platform's IPv4 text conversion, and decimal number texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyr {

// "%u.%u.%u.%u" of a host-order address, most significant byte first.
std::string dottedQuad(std::uint32_t hostOrder);

// inet_addr followed by ntohl: text it rejects ("" and "abc" among them) gives
// 0xFFFFFFFF, shown as 255.255.255.255. Takes the text up to its first zero byte.
std::uint32_t hostAddressFromText(const std::string& text);

// A pasted address: four decimal octets of one to three digits, each at most
// 255, between dots, with blanks around the whole allowed. Anything else
// ("10.1.2", "1.2.3.256", "10.1.2.3x", the short forms inet_addr accepts) is no
// address. A leading zero counts as decimal ("010" is 10).
std::optional<std::uint32_t> parseDottedQuad(std::string_view text);

// Decimal integer as the C runtime reads one: leading white space skipped, an
// optional sign, digits up to the first other character; no digits give 0. A
// number beyond the signed 32-bit range reads as the nearest limit.
std::int32_t parseDecimal(const std::string& text);

} // namespace vyr
