/*
 * Asks the system for the machine's and the user's names, falling back step by step for the user.
 */
#include "user_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vyr::platform {

std::string hostName()
{
    char name[256] = {};
    // One byte is held back so that the zeroed array still ends in a zero if the name is cut.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string loginName()
{
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[1024];
    // getpwuid_r returns 0 with found null when the user has no entry, so both are tested. The
    // name points into buf and is copied by the return.
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    if (const char* u = std::getenv("USER"); u && *u)
        return u;
    return std::to_string(::geteuid());
}

} // namespace vyr::platform
