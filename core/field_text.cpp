/*
 * Writes and reads texts in fixed-width fields, and shortens UTF-8 text without splitting a
 * character; putFieldText itself cuts at a byte, so text that must keep whole characters has to go
 * through cutAtWholeCharacter first.
 */
#include "field_text.h"

#include <algorithm>
#include <cstring>

namespace vyr {

void putFieldText(char* field, std::size_t width, std::string_view text)
{
    // Without this, width - 1 would wrap to the largest size and the whole text would be copied.
    if (width == 0)
        return;
    std::memset(field, 0, width);
    const std::size_t n = std::min(text.size(), width - 1);
    std::memcpy(field, text.data(), n);
}

std::string readFieldText(const char* field, std::size_t width)
{
    const void* zero = std::memchr(field, 0, width);
    const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : width;
    return std::string(field, n);
}

std::string_view cutAtWholeCharacter(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    // The lead byte of the character the cut falls into, at most three bytes back.
    std::size_t lead = maxBytes;
    // Eleven 3-byte characters cut at 31: byte 31 is a continuation byte, so lead steps back to
    // 30; 30 + 3 passes 31 but stays within the 33 bytes, and the first 30 bytes come back.
    while (lead > 0 && maxBytes - lead < 3 && continuation(lead))
        --lead;
    if (lead == maxBytes)
        return text.substr(0, maxBytes); // the cut falls between characters
    const unsigned char c = byte(lead);
    const std::size_t length = c >= 0xF0 && c <= 0xF4   ? 4
                               : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xC2 && c <= 0xDF ? 2
                                                        : 1;
    // Only a whole sequence that the cut would split is dropped.
    if (lead + length > maxBytes && lead + length <= text.size()) {
        bool whole = true;
        for (std::size_t i = lead + 1; i < lead + length; ++i)
            whole = whole && continuation(i);
        if (whole)
            return text.substr(0, lead);
    }
    return text.substr(0, maxBytes);
}

} // namespace vyr
