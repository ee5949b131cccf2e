/*
 * Opens the controlling terminal itself, so prompt and password bypass redirected standard
 * streams, and puts the saved terminal settings back once the line is read.
 */
#include "console_password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vyr::platform {

std::optional<std::string> readPasswordWithoutEcho(const std::string& prompt, bool& noConsole,
                                                   std::string& error)
{
    noConsole = false;
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 || !::isatty(fd)) {
        if (fd >= 0)
            ::close(fd);
        noConsole = true;
        return std::nullopt;
    }
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        error = std::string("cannot turn the terminal's echo off: ") + std::strerror(errno);
        return std::nullopt;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still shows the newline, so Enter moves the cursor on while the typed characters stay
    // hidden.
    quiet.c_lflag |= ECHONL;
    (void)!::write(fd, prompt.data(), prompt.size());
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // End of input or a read error ends the line as Enter does, keeping what came so far;
        // Enter alone gives an empty string, not nullopt.
        if (n <= 0 || c == '\n')
            break;
        line += c;
    }
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    c = 0;
    return line;
}

} // namespace vyr::platform
