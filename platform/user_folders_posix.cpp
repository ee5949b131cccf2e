/*
 * Reads the environment and builds the data folder from it, taking the first variable that serves.
 */
#include "user_folders.h"

#include <cstdlib>

namespace vyr::platform {

std::optional<std::string> environmentText(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::string userDataFolder()
{
    // front() needs a text that is not empty, which environmentText guarantees. A relative value
    // is passed over and HOME is tried next.
    if (const auto x = environmentText("XDG_DATA_HOME"); x && x->front() == '/')
        return *x;
    if (const auto home = environmentText("HOME"))
        return *home + "/.local/share";
    return ".";
}

char pathSeparator()
{
    return '/';
}

} // namespace vyr::platform
