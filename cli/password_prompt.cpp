/*
 * Asks for a password at the console and returns it, or nullopt when none could be read; an empty
 * line counts as a failure.
 */
#include "password_prompt.h"

#include "console_password.h"

namespace vyr::cli {

std::optional<std::string> promptPassword(const std::string& prompt, std::string& error)
{
    bool noConsole = false;
    auto line = platform::readPasswordWithoutEcho(prompt, noConsole, error);
    // Checked before the line, so this message replaces any the reader set.
    if (noConsole) {
        error = "--ask-password needs a terminal to type on; use --password-file FILE instead";
        return std::nullopt;
    }
    if (!line)
        return std::nullopt;
    if (line->empty()) {
        error = "no password typed";
        return std::nullopt;
    }
    return line;
}

} // namespace vyr::cli
