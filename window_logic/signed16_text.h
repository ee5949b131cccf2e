// The CMS port as the editor's data exchange reads and shows it: a signed
// 16-bit number, scanned and printed as the C runtime's "%hd" does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyr {

// The exchange copies the edit's text into a 64-byte buffer, so only this many
// characters of it are ever scanned.
inline constexpr std::size_t kScannedNumberChars = 63;

// Leading white space skipped, an optional sign, decimal digits; whatever follows
// the digits is ignored. The number's low 16 bits are the result (40000 gives
// -25536, 70000 gives 4464). No digits (empty text, "abc", "-") give nothing.
// Only the first kScannedNumberChars bytes of `text` are looked at.
std::optional<std::int16_t> scanSigned16(std::string_view text);

// The number as "%hd" prints it.
std::string formatSigned16(std::int16_t value);

} // namespace vyr
