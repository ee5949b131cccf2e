// vyr_config's start: --help, --version and a bad command line are answered
// on the terminal before any display is opened, and without a display the
// program says so in one line and ends with status 1, never an abort. The
// words alone, then the real program run without a display.
#include "command_line.h"
#include "terminal_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using vyr::StartChoice;
using vyr::testing_support::ChildProcess;
using vyr::testing_support::TempDir;
using Action = StartChoice::Action;

namespace {

struct WordsCase {
    std::vector<std::string> words;
    Action action;
    int exitStatus;
    const char* says; // in the text
};

TEST(VyrConfigCommandLine, AnswersOrRefusesBeforeTheWindow)
{
    const std::vector<WordsCase> cases{
        {{}, Action::OpenWindow, 0, ""},
        {{"--help"}, Action::Help, 0, "Usage: vyr_config"},
        {{"-h"}, Action::Help, 0, "--version"},
        {{"-platform", "offscreen", "--help"}, Action::Help, 0, "Usage: vyr_config"},
        {{"--version"}, Action::Version, 0, "vyr_config 1."},
        {{"--bogus"}, Action::Refuse, 2, "unknown option '--bogus'"},
        {{"-x"}, Action::Refuse, 2, "unknown option '-x'"},
        {{"127.0.1.1"}, Action::Refuse, 2, "unexpected argument '127.0.1.1'"},
        {{"-platform"}, Action::Refuse, 2, "-platform needs a value"},
        // The toolkit's own options stay the toolkit's.
        {{"-platform", "offscreen"}, Action::OpenWindow, 0, ""},
        {{"-style=fusion", "-reverse"}, Action::OpenWindow, 0, ""},
    };
    for (const WordsCase& c : cases) {
        const StartChoice choice = vyr::readCommandLine(c.words);
        const std::string name = c.words.empty() ? "(none)" : c.words.front();
        EXPECT_EQ(choice.action, c.action) << name;
        EXPECT_EQ(choice.exitStatus, c.exitStatus) << name;
        EXPECT_NE(choice.text.find(c.says), std::string::npos) << name << ": " << choice.text;
    }
}

TEST(VyrConfigCommandLine, NoDisplayIsToldInOneLine)
{
    const std::vector<std::pair<std::map<std::string, std::string>, bool>> cases{
        {{}, false},
        {{{"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
    };
    for (const auto& [variables, shown] : cases) {
        const auto env = [&variables = variables](const char* name) {
            const auto found = variables.find(name);
            return found == variables.end() ? std::string() : found->second;
        };
        const std::string missing = vyr::missingDisplay({}, env);
        EXPECT_EQ(missing.empty(), shown);
        EXPECT_EQ(std::count(missing.begin(), missing.end(), '\n'), 0);
    }
    EXPECT_TRUE(vyr::missingDisplay({"-platform", "offscreen"}, [](const char*) { return std::string(); })
                    .empty());
}

// The real program, with the given display variables and nothing else of the kind.
struct Ran {
    int status = -1;
    std::string out, err;
};

Ran runWithoutDisplay(const std::vector<std::string>& words, const char* display = nullptr)
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        ::unsetenv(name);
    if (display)
        ::setenv("DISPLAY", display, 1);
    TempDir dir;
    ChildProcess program;
    std::vector<std::string> argv{VYR_CONFIG_PATH};
    argv.insert(argv.end(), words.begin(), words.end());
    Ran ran;
    if (!program.start(argv, dir.path()))
        return ran;
    ran.status = program.waitExit(std::chrono::seconds(20));
    ran.out = program.output();
    ran.err = program.errors();
    ::unsetenv("DISPLAY");
    return ran;
}

std::size_t lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(VyrConfigProgram, HelpAndVersionNeedNoDisplay)
{
    const Ran help = runWithoutDisplay({"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: vyr_config", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const Ran version = runWithoutDisplay({"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out.rfind("vyr_config 1.", 0), 0u) << version.out;

    const Ran unknown = runWithoutDisplay({"--frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown option '--frobnicate'"), std::string::npos) << unknown.err;
    EXPECT_EQ(unknown.out, "");
}

TEST(VyrConfigProgram, WithoutADisplaySaysSoInOneLine)
{
    // No display named at all.
    const Ran none = runWithoutDisplay({});
    EXPECT_EQ(none.status, vyr::kExitNoDisplay) << none.err;
    EXPECT_EQ(lines(none.err), 1u) << none.err;
    EXPECT_NE(none.err.find("no display"), std::string::npos) << none.err;

    // A display named that is not there: the toolkit cannot open it, and the
    // program ends with one line, not an abort.
    const Ran gone = runWithoutDisplay({}, ":7391");
    EXPECT_EQ(gone.status, vyr::kExitNoDisplay) << gone.err;
    EXPECT_EQ(lines(gone.err), 1u) << gone.err;
    EXPECT_NE(gone.err.find("vyr_config: cannot open the window"), std::string::npos) << gone.err;
}

} // namespace
