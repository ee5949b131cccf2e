// The history's cost: vyrctl apply of a six-section document to 1000 played
// terminals with the history off, in the local SQLite file, and on a
// PostgreSQL server (a real one, started here, fsync on, Unix socket), each
// on factory-new terminals; the history's share of the apply time. Then ten
// workstations recording at once into the server (each its own History and
// local queue, six records per terminal as an apply makes them): records per
// second the server takes, until every record is on it.
//
//   scripts/netns-run build/main/bench/bench_fleet_history [PARALLEL]   (default 8)
//
// It refuses to run where any adapter but loopback is up.
#include "history.h"
#include "pg_test_server.h"
#include "played_terminals.h"
#include "six_sections_document.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// vyrctl apply to factory-new terminals; the seconds it took and its exit status.
std::pair<double, int> apply(const std::string& dir, const Mode& mode, unsigned parallel)
{
    const pid_t terminals = vyr::bench::startPlayedTerminals(
        VYR_TERMINAL_PATH, {"--quiet", "--address", "127.0.60.1", "--count", std::to_string(kTerminals)});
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
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    kill(terminals, SIGTERM);
    waitpid(terminals, nullptr, 0);
    return {seconds, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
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
    std::printf("bench_fleet_history: vyrctl apply, %d terminals, six sections each, parallel %u\n",
                kTerminals, parallel);
    // A file that cannot be made: the history is off (vyrctl says so once and goes on).
    const Mode modes[] = {{"history off", "/proc/vyr-no-history/history.sqlite", ""},
                          {"SQLite file", dir + "/local.sqlite", ""},
                          {"PostgreSQL", dir + "/queue.sqlite", server.url("vyr_workstation")}};
    std::fflush(stdout); // before the forks
    double off = 0;
    for (const Mode& m : modes) {
        const auto [seconds, status] = apply(dir, m, parallel);
        if (off == 0)
            off = seconds;
        std::printf("  %-12s %6.2f s, exit %d", m.name, seconds, status);
        if (&m != &modes[0])
            std::printf(", history's share %5.1f %%", 100.0 * (seconds - off) / seconds);
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("  records on the server after the apply: %s (expected %d)\n", count(server).c_str(),
                kTerminals * kSections);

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
