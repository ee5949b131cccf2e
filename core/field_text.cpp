#include "field_text.h"

#include <algorithm>
#include <cstring>

namespace vyr {

void putFieldText(char* field, std::size_t width, std::string_view text)
{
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

} // namespace vyr
