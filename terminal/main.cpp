// vyr_terminal: plays one or many terminals for demos, training and tests.
#include "options.h"
#include "terminal_host.h"
#include "value_forms.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

int stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(stopPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vyr::terminal;
    const ParseResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "vyr_terminal: %s\n", parsed.error.c_str());
        return 2;
    }
    const Options& o = parsed.options;
    if (o.help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }

    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("vyr_terminal: pipe");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    TerminalHost host(o, stdout);
    if (const std::string error = host.open(); !error.empty()) {
        std::fprintf(stderr, "vyr_terminal: %s\n", error.c_str());
        return 1;
    }
    std::printf("vyr_terminal: ready: %u terminal%s at %s", o.count, o.count == 1 ? "" : "s",
                vyr::dottedQuad(o.firstAddress).c_str());
    if (o.count > 1)
        std::printf(" to %s", vyr::dottedQuad(o.firstAddress + o.count - 1).c_str());
    std::printf(", UDP port %u%s%s\n", o.port, o.stateDir.empty() ? "" : ", state in ", o.stateDir.c_str());
    std::fflush(stdout);
    host.printSetupCodes(stdout);

    host.run(stopPipe[0]);
    std::printf("vyr_terminal: stopped\n");
    return 0;
}
