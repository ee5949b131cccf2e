// vyr_terminal: plays one or many terminals for demos, training and tests.
#include "options.h"
#include "terminal_host.h"
#include "value_forms.h"

#include "program_text.h"
#include "stop_signal.h"

#include <cstdio>
#include <string>
#include <vector>

// Exit status is 2 for options that do not parse, 1 when the stop signal or the host cannot be set
// up, and 0 after help or a normal stop.
int main(int argc, char** argv)
{
    using namespace vyr::terminal;
    const ParseResult parsed = parseOptions(vyr::platform::programArguments(argc, argv));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "vyr_terminal: %s\n", parsed.error.c_str());
        return 2;
    }
    const Options& o = parsed.options;
    if (o.help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }

    std::string stopError;
    // Comes before the host opens, so a stop requested during opening finds the handler in place.
    if (!vyr::platform::installStopSignal(stopError)) {
        std::fprintf(stderr, "vyr_terminal: %s\n", stopError.c_str());
        return 1;
    }
    vyr::platform::ignoreBrokenPipes();

    TerminalHost host(o, stdout);
    if (const std::string error = host.open(); !error.empty()) {
        std::fprintf(stderr, "vyr_terminal: %s\n", error.c_str());
        return 1;
    }
    std::printf("vyr_terminal: ready: %u terminal%s at %s", o.count, o.count == 1 ? "" : "s",
                vyr::dottedQuad(o.firstAddress).c_str());
    // The range is inclusive: with three terminals the last address is the first plus 2.
    if (o.count > 1)
        std::printf(" to %s", vyr::dottedQuad(o.firstAddress + o.count - 1).c_str());
    std::printf(", UDP port %u%s%s\n", o.port, o.stateDir.empty() ? "" : ", state in ", o.stateDir.c_str());
    // Output to a pipe is normally buffered, and run does not return until the end, so without the
    // flush a program waiting for the ready line might not see it.
    std::fflush(stdout);
    host.printSetupCodes(stdout);

    host.run(vyr::platform::stopWaitHandle());
    std::printf("vyr_terminal: stopped\n");
    return 0;
}
