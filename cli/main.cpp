// vyrctl: many terminals from the command line, on the fleet engine.
#include "cli_options.h"
#include "program_text.h"
#include "stop_signal.h"
#include "vyrctl.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

extern "C" void onInterrupt(int)
{
    vyr::cli::requestCancel();
    // A second Ctrl-C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vyr::cli;
    const Parsed parsed = parseCommandLine(vyr::platform::programArguments(argc, argv));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "vyrctl: %s\n", parsed.error.c_str());
        return kExitUsage;
    }
    const Options& o = parsed.options;
    if (o.version) {
        std::printf("vyrctl %s\n", VYR_VERSION);
        return kExitOk;
    }
    if (o.help) {
        std::fputs(helpText(o.command).c_str(), stdout);
        return kExitOk;
    }
    vyr::platform::ignoreBrokenPipes();
    std::signal(SIGINT, onInterrupt);
    return runCommand(o, stdout, stderr);
}
