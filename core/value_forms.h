// The value forms every record, control and document shares: dotted-quad
// addresses, the platform's IPv4 text conversion, and decimal number texts.
#pragma once

#include <cstdint>
#include <string>

namespace vyr {

// "%u.%u.%u.%u" of a host-order address, most significant byte first.
std::string dottedQuad(std::uint32_t hostOrder);

// inet_addr followed by ntohl: text it rejects ("" and "abc" among them) gives
// 0xFFFFFFFF, shown as 255.255.255.255. Takes the text up to its first zero byte.
std::uint32_t hostAddressFromText(const std::string& text);

// Decimal integer as the C runtime reads one: leading white space skipped, an
// optional sign, digits up to the first other character; no digits give 0. A
// number beyond the signed 32-bit range reads as the nearest limit.
std::int32_t parseDecimal(const std::string& text);

} // namespace vyr
