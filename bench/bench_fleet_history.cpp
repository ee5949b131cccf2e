// The history's cost: vyrctl apply of a six-section document to 1000 played
// terminals with the history off, in the local SQLite file, and on a
// PostgreSQL server (a real one, started here, fsync on, Unix socket), each
// on factory-new terminals; the history's share of the apply time. Then ten
// workstations recording at once into the server (each its own History and
// local queue, six records per terminal as an apply makes them): records per
// second the server takes, until every record is on it. Beside each mode's
// time, the CPU seconds vyrctl and the server's connections used: on a
// machine whose cores the terminals already fill, the history's CPU is what
// lengthens the apply.
//
//   scripts/netns-run build/main/bench/bench_fleet_history [PARALLEL [ROUNDS]]   (default 8, 5)
//
// Each mode is applied ROUNDS times, the modes taking turns, and the median
// counts: one apply on a shared machine varies by more than the history costs.
//
// It refuses to run where any adapter but loopback is up.
#include "history.h"
#include "pg_test_server.h"
#include "played_terminals.h"
#include "six_sections_document.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTerminals = 1000;
constexpr int kSections = 6;

using vyr::bench::kSixSectionsDocument;

struct Mode {
    const char* name;
    std::string file; // VYR_HISTORY_DB
    std::string url;  // VYR_HISTORY_URL, or empty
};

struct Applied {
    double seconds = 0;   // wall clock
    double cpu = 0;       // vyrctl's own, user and system
    double serverCpu = 0; // the server's connections' meanwhile
    int status = -1;
};

// The CPU seconds a process and its children it has waited for used (its
// user, system and children's fields in /proc); 0 when it cannot be read. For
// the server's main process: the connections that have ended.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t afterName = text.rfind(')');
    if (afterName == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(afterName + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 17 && fields >> field; ++i) // fields 14 to 17: utime stime cutime cstime
        if (i >= 14)
            ticks += std::atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// vyrctl apply to factory-new terminals; what it took and its exit status.
Applied apply(const std::string& dir, const Mode& mode, unsigned parallel, pid_t serverPid)
{
    const pid_t terminals = vyr::bench::startPlayedTerminals(
        VYR_TERMINAL_PATH, {"--quiet", "--address", "127.0.60.1", "--count", std::to_string(kTerminals)});
    const double serverBefore = cpuSeconds(serverPid);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("VYR_HISTORY_DB", mode.file.c_str(), 1);
        if (mode.url.empty())
            unsetenv("VYR_HISTORY_URL");
        else
            setenv("VYR_HISTORY_URL", mode.url.c_str(), 1);
        if (!freopen((dir + "/apply.out").c_str(), "w", stdout) ||
            !freopen((dir + "/apply.err").c_str(), "w", stderr))
            _exit(127);
        const std::string p = std::to_string(parallel);
        execl(VYRCTL_PATH, VYRCTL_PATH, "apply", (dir + "/six.xml").c_str(), "127.0.60.1-127.0.63.232",
              "--parallel", p.c_str(), "--attempts", "5", "--format", "csv", "--quiet",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Applied a;
    a.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    a.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    a.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    kill(terminals, SIGTERM);
    waitpid(terminals, nullptr, 0);
    // vyrctl's connection has ended by now, and is counted once the server has reaped it.
    usleep(100 * 1000);
    a.serverCpu = cpuSeconds(serverPid) - serverBefore;
    return a;
}

// The server's main process, from the postmaster.pid of its data folder.
pid_t serverPid(vyr::testing_support::PgTestServer& server)
{
    std::vector<std::string> rows;
    if (!server.sql("SHOW data_directory", &rows) || rows.empty())
        return 0;
    std::ifstream file(rows[0] + "/postmaster.pid");
    long pid = 0;
    file >> pid;
    return pid_t(pid);
}

std::string count(vyr::testing_support::PgTestServer& server)
{
    std::vector<std::string> rows;
    server.sql("SELECT count(*) FROM commands", &rows);
    return rows.empty() ? "?" : rows[0];
}

} // namespace

int main(int argc, char** argv)
{
    if (!vyr::bench::onlyLoopbackIsUp()) {
        std::fprintf(
            stderr,
            "bench_fleet_history: an adapter besides loopback is up: run it inside scripts/netns-run\n");
        return 2;
    }
    const unsigned parallel = argc > 1 ? unsigned(std::atoi(argv[1])) : 8;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    char dirTemplate[] = "/tmp/bench_fleet_history.XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    std::ofstream(dir + "/six.xml") << kSixSectionsDocument;

    vyr::testing_support::PgTestServer server(true);
    if (!server.ok()) {
        std::fprintf(stderr, "bench_fleet_history: no PostgreSQL server: %s\n", server.error().c_str());
        return 1;
    }
    {
        vyr::fleet::History owner(vyr::fleet::HistoryLocation{dir + "/owner.sqlite", server.url()});
        std::string error;
        if (!owner.migrateServer(error) || !server.grantWorkstation()) {
            std::fprintf(stderr, "bench_fleet_history: %s %s\n", error.c_str(), server.error().c_str());
            return 1;
        }
    }
    std::printf("bench_fleet_history: vyrctl apply, %d terminals, six sections each, parallel %u, "
                "median of %d rounds\n",
                kTerminals, parallel, rounds);
    std::fflush(stdout); // before the forks
    // A file that cannot be made: the history is off (vyrctl says so once and goes on).
    const char* const names[] = {"history off", "SQLite file", "PostgreSQL"};
    std::vector<double> times[3], cpu[3], serverCpu[3];
    const pid_t postmaster = serverPid(server);
    // The modes take turns, so a change in the machine's load falls on all of them.
    for (int round = 0; round < rounds; ++round) {
        const std::string n = std::to_string(round);
        const Mode modes[] = {{names[0], "/proc/vyr-no-history/history.sqlite", ""},
                              {names[1], dir + "/local" + n + ".sqlite", ""},
                              {names[2], dir + "/queue" + n + ".sqlite", server.url("vyr_workstation")}};
        for (int m = 0; m < 3; ++m) {
            const Applied a = apply(dir, modes[m], parallel, postmaster);
            if (a.status != 0)
                std::printf("  %s, round %d: exit %d\n", names[m], round, a.status);
            times[m].push_back(a.seconds);
            cpu[m].push_back(a.cpu);
            serverCpu[m].push_back(a.serverCpu);
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double off = median(times[0]);
    for (int m = 0; m < 3; ++m) {
        const double s = median(times[m]);
        std::printf("  %-12s %6.2f s (%.2f to %.2f)", names[m], s,
                    *std::min_element(times[m].begin(), times[m].end()),
                    *std::max_element(times[m].begin(), times[m].end()));
        if (m)
            std::printf(", history's share %5.1f %%", 100.0 * (s - off) / s);
        std::printf("; CPU: vyrctl %.2f s, server %.2f s\n", median(cpu[m]), median(serverCpu[m]));
    }
    std::printf("  records on the server after the applies: %s (expected %d)\n", count(server).c_str(),
                rounds * kTerminals * kSections);
    std::fflush(stdout);

    // ---- ten workstations at once ----
    server.sql("TRUNCATE commands");
    constexpr int kWriters = 10, kTerminalsEach = 300;
    const auto start = Clock::now();
    {
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                vyr::fleet::History h(vyr::fleet::HistoryLocation{dir + "/ws" + std::to_string(w) + ".sqlite",
                                                                  server.url("vyr_workstation")});
                for (int t = 0; t < kTerminalsEach; ++t) {
                    std::vector<vyr::fleet::HistoryEntry> one;
                    for (int s = 0; s < kSections; ++s) {
                        vyr::fleet::HistoryEntry e;
                        e.address = "127.1." + std::to_string(w) + "." + std::to_string(t);
                        e.command = "cms";
                        e.fields = {{"cms.port", "7000"}, {"cms.ip", "10.50.0.1"}};
                        e.outcome = "applied and verified";
                        e.origin = "bench";
                        one.push_back(std::move(e));
                    }
                    h.record(std::move(one));
                }
            }); // each History sends the rest of its queue as it goes
        for (auto& t : writers)
            t.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int total = kWriters * kTerminalsEach * kSections;
    std::printf("ten writers: %d records (%d per terminal, handed over as one group) on the server in %.2f s: "
                "%.0f records/s; on the server: %s\n",
                total, kSections, seconds, total / seconds, count(server).c_str());
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
