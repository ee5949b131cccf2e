/*
 * Reads variables through the wide-character environment and converts them, so userDataFolder gets
 * its path in UTF-8; an empty variable counts as unset.
 */
#include "user_folders.h"

#include "utf8_text.h"

#include <cstdlib>

namespace vyr::platform {

std::optional<std::string> environmentText(const char* name)
{
    const wchar_t* value = _wgetenv(wideFromUtf8(name).c_str());
    if (value == nullptr || *value == L'\0')
        return std::nullopt;
    return utf8FromWide(value);
}

std::string userDataFolder()
{
    if (const auto local = environmentText("LOCALAPPDATA"))
        return *local;
    return ".";
}

char pathSeparator()
{
    return '\\';
}

} // namespace vyr::platform
