// vyr_config's command line, read before any display is opened: --help and
// --version are answered on the terminal, an unknown option is refused, and
// a missing display is told in one line instead of the toolkit's abort.
// No widgets, no toolkit: the words and the environment alone.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vyr {

struct StartChoice {
    enum class Action { OpenWindow, Help, Version, Refuse };
    Action action = Action::OpenWindow;
    std::string text; // Help, Version: for stdout; Refuse: the message for stderr
    int exitStatus = 0;
};

// What the words after the program's name ask for. The toolkit's own options
// (-platform NAME, -style NAME, ...) are left for the toolkit.
StartChoice readCommandLine(const std::vector<std::string>& words);

// Empty when a window can be shown: a display named by WAYLAND_DISPLAY or
// DISPLAY, or a platform chosen by QT_QPA_PLATFORM or -platform. Otherwise
// the one line that says there is none. `env` reads a variable ("" if unset).
std::string missingDisplay(const std::vector<std::string>& words,
                           const std::function<std::string(const char*)>& env);

// vyr_config's exit status when it cannot show its window.
inline constexpr int kExitNoDisplay = 1;
// ... and for a command line it does not understand.
inline constexpr int kExitUsage = 2;

} // namespace vyr
