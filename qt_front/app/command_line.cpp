/*
 * Sorts the words after the program's name into a start choice and tells whether a display can be
 * expected. Both public functions reduce a word to its bare option name through the same helper,
 * so -platform, --platform and --platform=xcb are treated alike. Nothing is printed here and no
 * state is kept: texts and exit status go back to the caller. main asks for the display only after
 * the words were accepted, so a -platform without its value has been refused by then.
 */
#include "command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vyr {
namespace {

constexpr std::string_view kUsage =
    "Usage: vyr_config [OPTION]...\n"
    "Find vehicle network terminals on the local networks, list them and set their parameters.\n"
    "\n"
    "  -h, --help      print this help and exit\n"
    "  -v, --version   print the version and exit\n"
    "\n"
    "The toolkit's options are accepted too, for example -platform NAME to choose the window\n"
    "system plug-in. The window needs a desktop session (DISPLAY or WAYLAND_DISPLAY).\n"
    "vyrctl(1) works on many terminals from the command line.\n";

// The toolkit's options that take a value (the next word, or after '=').
constexpr std::array<std::string_view, 13> kToolkitWithValue{
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "style", "stylesheet", "session", "display", "geometry", "qmljsdebugger"};
// ... and those that stand alone.
constexpr std::array<std::string_view, 3> kToolkitAlone{"reverse", "widgetcount", "nograb"};

// The option's name without its dashes and without "=value"; empty for a word that is no option.
std::string_view optionName(std::string_view word)
{
    if (word.size() < 2 || word[0] != '-')
        return {};
    // One dash or two are taken alike: --platform=xcb becomes platform=xcb here and platform
    // below. A bare -- leaves an empty name and so ends up as an unexpected argument.
    word.remove_prefix(word[1] == '-' ? 2 : 1);
    return word.substr(0, word.find('='));
}

bool among(std::string_view name, const auto& list)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

StartChoice readCommandLine(const std::vector<std::string>& words)
{
    StartChoice choice;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // The first word that decides wins, so a --help behind an unknown option is not reached.
        if (word == "-h" || word == "--help" || word == "-help") {
            return {StartChoice::Action::Help, std::string(kUsage), 0};
        }
        if (word == "-v" || word == "--version" || word == "-version") {
            return {StartChoice::Action::Version, "vyr_config " VYR_VERSION "\n", 0};
        }
        const std::string_view name = optionName(word);
        if (among(name, kToolkitAlone))
            continue;
        if (among(name, kToolkitWithValue)) {
            if (word.find('=') == std::string::npos) {
                if (i + 1 >= words.size())
                    return {StartChoice::Action::Refuse,
                            "vyr_config: " + word + " needs a value\nTry 'vyr_config --help'.\n", kExitUsage};
                // Steps over the value so that it is not judged as a word of its own: in -platform
                // xcb, xcb is skipped. With '=' the value sits in the same word.
                ++i;
            }
            continue;
        }
        const std::string what = name.empty() ? "unexpected argument '" + word + "'"
                                              : "unknown option '" + word + "'";
        return {StartChoice::Action::Refuse, "vyr_config: " + what + "\nTry 'vyr_config --help'.\n",
                kExitUsage};
    }
    return choice;
}

std::string missingDisplay(const std::vector<std::string>& words,
                           const std::function<std::string(const char*)>& env)
{
#if defined(_WIN32) || defined(__APPLE__)
    (void)words;
    (void)env;
    return {};
#else
    // A variable set to an empty string counts as unset.
    if (!env("QT_QPA_PLATFORM").empty() || !env("WAYLAND_DISPLAY").empty() || !env("DISPLAY").empty())
        return {};
    // Only the option's presence counts; its value is not checked here.
    for (const std::string& word : words)
        if (optionName(word) == "platform" || optionName(word) == "display")
            return {};
    return "vyr_config: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
           "start it from a desktop session";
#endif
}

} // namespace vyr
