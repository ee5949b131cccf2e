// Texts in fixed-width record fields: at most width - 1 bytes and a zero after
// them on the way in; up to the first zero byte, never past the field, on the way out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vyr {

// Clears all `width` bytes of `field`, then copies at most width - 1 bytes of `text`.
void putFieldText(char* field, std::size_t width, std::string_view text);

// The text of `field` up to its first zero byte; a field without one is taken whole.
std::string readFieldText(const char* field, std::size_t width);

// The longest start of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 character: a cut that would split a multi-byte character
// (a Chinese plate of 11 characters is 33 bytes) ends before that character.
// Bytes that form no UTF-8 character are counted as single bytes.
std::string_view cutAtWholeCharacter(std::string_view text, std::size_t maxBytes);

template <std::size_t N> void putFieldText(char (&field)[N], std::string_view text)
{
    putFieldText(field, N, text);
}

template <std::size_t N> std::string readFieldText(const char (&field)[N])
{
    return readFieldText(field, N);
}

} // namespace vyr
