/*
 * Starts helper processes with fork and execv and watches their standard output through a pipe to
 * learn when they are up. The process id that startUntilReady hands out is the one stopProcess
 * later signals and reaps.
 */
#include "played_terminals.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vyr::bench {

bool onlyLoopbackIsUp()
{
    ifaddrs* list = nullptr;
    // A failed listing counts as not private, so the caller refuses to run.
    if (getifaddrs(&list) != 0)
        return false;
    bool ok = true;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next)
        if ((a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK))
            ok = false;
    freeifaddrs(list);
    return ok;
}

pid_t startUntilReady(const std::string& program, const std::vector<std::string>& arguments)
{
    // execv wants char* pointers but changes no text; they point into the caller's strings and end
    // with a null.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t pid = fork();
    if (pid == -1) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        std::perror(("exec " + program).c_str());
        _exit(127);
    }
    // With this copy open, a child that dies silently would never give end of file below.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(out[0]);
    if (line.find("ready") == std::string::npos) {
        std::fprintf(stderr, "%s did not start: %s\n", program.c_str(), line.c_str());
        std::exit(1);
    }
    return pid;
}

pid_t startPlayedTerminals(const std::string& program, const std::vector<std::string>& arguments)
{
    return startUntilReady(program, arguments);
}

std::string thisProgram(const char* argv0)
{
    char path[4096];
    // readlink adds no terminating null, hence the explicit length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string(argv0);
}

void stopProcess(pid_t process)
{
    kill(process, SIGTERM);
    waitpid(process, nullptr, 0);
}

} // namespace vyr::bench
