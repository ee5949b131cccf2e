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

template <std::size_t N>
void putFieldText(char (&field)[N], std::string_view text) { putFieldText(field, N, text); }

template <std::size_t N>
std::string readFieldText(const char (&field)[N]) { return readFieldText(field, N); }

} // namespace vyr
