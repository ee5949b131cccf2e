// vyrctl apply of a six-section document (no base information) to 1000 played
// terminals, each verified, with the history on (on the disk of /tmp), beside
// the same round trips made by a bare C client through the library
// (bare_round_trips: query, six commands, read-back, at the same parallelism
// and attempts) on fresh terminals; on loopback and over a veth link that
// loses 30% of datagrams each way. Prints terminals per second, the ratio, and
// vyrctl's peak memory. Then a one-terminal apply, vyrctl beside the bare
// client, each a whole process run, the median of 15 fresh terminals.
//
//   scripts/netns-run build/main/bench/bench_fleet [PARALLEL...]   (default 8 32)
//
// It refuses to run where any adapter but loopback is up: only inside a
// private network namespace.
#include "korv_sdk.h"
#include "played_terminals.h"
#include "six_sections_document.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTerminals = 1000;
// A query, the six sections, the read-back.
constexpr int kRoundTripsPerTerminal = 8;

using vyr::bench::kSixSectionsDocument;

using vyr::bench::onlyLoopbackIsUp;

// 30% of datagrams dropped on one end of the link: the kernel's netem queue on
// the way out where it exists, else an nftables rule on the way in.
std::string lossCommand(const std::string& ifname)
{
    return "tc qdisc add dev " + ifname +
           " root netem loss 30% 2>/dev/null || { nft add table ip vyrloss && "
           "nft add chain ip vyrloss in '{ type filter hook input priority 0; }' && nft add rule ip vyrloss "
           "in "
           "iifname \"" +
           ifname + "\" numgen random mod 100 '<' 30 drop; }";
}

int sh(const std::string& command)
{
    const int status = std::system(command.c_str());
    return status == -1 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
}

std::string dotted(std::uint32_t a)
{
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

std::uint32_t parse(const std::string& text)
{
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return ntohl(a.s_addr);
}

// Starts a command line in the background (through sh) and waits until `readyFile`
// holds `text`; the process id.
pid_t startAndWait(const std::string& command, const std::string& readyFile, const char* text,
                   int seconds = 20)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < seconds * 20; ++i) {
        std::ifstream in(readyFile);
        std::stringstream s;
        s << in.rdbuf();
        if (s.str().find(text) != std::string::npos)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "bench_fleet: '%s' did not get ready\n", command.c_str());
    kill(pid, SIGKILL);
    std::exit(1);
}

double cpuSeconds(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct ApplyRun {
    double seconds = 0;
    double cpu = 0; // user + system
    int verified = 0;
    int rows = 0;
    long peakKiB = 0;
    int status = -1;
};

// `history`: the database to use; empty for a new one.
ApplyRun runApply(const std::string& dir, const std::string& range, unsigned parallel,
                  std::string history = {})
{
    const std::string out = dir + "/apply.csv";
    if (history.empty())
        history = dir + "/history-" + std::to_string(parallel) + "-" + std::to_string(getpid()) + "-" +
                  std::to_string(Clock::now().time_since_epoch().count()) + ".sqlite";
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("VYR_HISTORY_DB", history.c_str(), 1);
        if (!freopen(out.c_str(), "w", stdout))
            _exit(127);
        const std::string p = std::to_string(parallel);
        execl(VYRCTL_PATH, VYRCTL_PATH, "apply", (dir + "/six.xml").c_str(), range.c_str(), "--parallel",
              p.c_str(), "--attempts", "5", "--format", "csv", "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ApplyRun r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakKiB = usage.ru_maxrss;
    r.cpu = cpuSeconds(usage);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        ++r.rows;
        if (line.find(",applied and verified,") != std::string::npos)
            ++r.verified;
    }
    return r;
}

struct BareRun {
    double seconds = 0; // the whole process, start to exit
    double cpu = 0;     // user + system
    double inside = 0;  // its own figure: the round trips alone
    int failed = -1;
};

BareRun runBare(const std::string& first, int count, unsigned parallel)
{
    std::fflush(stdout);
    int out[2];
    if (pipe(out) != 0)
        return {};
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        const std::string n = std::to_string(count), p = std::to_string(parallel);
        execl(BARE_PATH, BARE_PATH, first.c_str(), n.c_str(), p.c_str(), "5", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t k; (k = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, std::size_t(k));
    close(out[0]);
    rusage usage{};
    wait4(pid, nullptr, 0, &usage);
    BareRun r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.cpu = cpuSeconds(usage);
    std::sscanf(text.c_str(), "seconds %lf failed %d", &r.inside, &r.failed);
    return r;
}

double loadAverage()
{
    double l = -1;
    std::ifstream("/proc/loadavg") >> l;
    return l;
}

struct Ratios {
    double wall = 0, cpu = 0;
};

// `bareFirst`: the first of another 1000 fresh terminals for the bare client.
Ratios report(const char* link, const std::string& dir, const std::string& range, std::uint32_t bareFirst,
              unsigned parallel)
{
    const double loadBefore = loadAverage();
    const ApplyRun a = runApply(dir, range, parallel);
    const BareRun b = runBare(dotted(bareFirst), kTerminals, parallel);
    std::printf("%-9s parallel %3u: vyrctl apply   %6.2f s (CPU %5.2f s), %7.1f terminals/s, %d/%d verified, "
                "exit %d, peak RSS %ld KiB\n",
                link, parallel, a.seconds, a.cpu, kTerminals / a.seconds, a.verified, a.rows, a.status,
                a.peakKiB);
    std::printf("%-9s parallel %3u: bare C client  %6.2f s (CPU %5.2f s), %d failed; vyrctl / bare = %.2f "
                "(CPU %.2f); load %.1f -> %.1f\n",
                link, parallel, b.seconds, b.cpu, b.failed, a.seconds / b.seconds, a.cpu / b.cpu, loadBefore,
                loadAverage());
    std::fflush(stdout);
    return {a.seconds / b.seconds, a.cpu / b.cpu};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One terminal: vyrctl apply and the bare client, each a whole process run on
// a fresh terminal, alternately; the medians. The history is one database, as
// a user's is after the first run (that first run, which makes the file, is
// printed on its own).
void reportOneTerminal(const std::string& dir)
{
    constexpr int kRuns = 15;
    const pid_t terminals =
        startAndWait("exec " + std::string(VYR_TERMINAL_PATH) + " --quiet --address 127.0.44.1 --count " +
                         std::to_string(2 * kRuns + 1) + " > " + dir + "/one.out",
                     dir + "/one.out", "ready");
    const std::string history = dir + "/one-history.sqlite";
    const ApplyRun first = runApply(dir, "127.0.44." + std::to_string(2 * kRuns + 1), 1, history);
    std::printf("one terminal, first run (the history made): vyrctl apply %.1f ms\n", first.seconds * 1000);
    std::vector<double> apply, bare, inside, applyCpu, bareCpu;
    const double loadBefore = loadAverage();
    int verified = 0;
    for (int i = 0; i < kRuns; ++i) {
        const ApplyRun a = runApply(dir, "127.0.44." + std::to_string(1 + i), 1, history);
        verified += a.verified;
        apply.push_back(a.seconds * 1000);
        applyCpu.push_back(a.cpu * 1000);
        const BareRun b = runBare("127.0.44." + std::to_string(1 + kRuns + i), 1, 1);
        bare.push_back(b.seconds * 1000);
        bareCpu.push_back(b.cpu * 1000);
        inside.push_back(b.inside * 1000);
    }
    kill(terminals, SIGTERM);
    waitpid(terminals, nullptr, 0);
    std::printf("one terminal (loopback, median of %d, %d verified): vyrctl apply %.1f ms (CPU %.1f ms), bare C "
                "client %.1f ms (CPU %.1f ms; its round trips alone %.1f ms): vyrctl - bare = %.1f ms (CPU %.1f "
                "ms); load %.1f -> %.1f\n",
                kRuns, verified, median(apply), median(applyCpu), median(bare), median(bareCpu), median(inside),
                median(apply) - median(bare), median(applyCpu) - median(bareCpu), loadBefore, loadAverage());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (!onlyLoopbackIsUp()) {
        std::fprintf(stderr,
                     "bench_fleet: an adapter besides loopback is up: run it inside scripts/netns-run\n");
        return 2;
    }
    std::vector<unsigned> parallels;
    for (int i = 1; i < argc; ++i)
        parallels.push_back(unsigned(std::atoi(argv[i])));
    if (parallels.empty())
        parallels = {8, 32};
    char dirTemplate[] = "/tmp/bench_fleet.XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    std::ofstream(dir + "/six.xml") << kSixSectionsDocument;
    KORVEXSDK_Initialize();
    if (KORVEXSDK_StartWork() != KORV_OK)
        return 1;
    std::printf(
        "bench_fleet: %d terminals, six sections each (%d round trips per terminal: query, six commands, "
        "read-back), history on\n",
        kTerminals, kRoundTripsPerTerminal);

    if (std::getenv("BENCH_FLEET_ONE_ONLY")) {
        reportOneTerminal(dir);
        sh("rm -rf " + dir);
        return 0;
    }
    reportOneTerminal(dir);

    // ---- loopback ----
    const std::uint32_t first = parse("127.0.40.1");
    const std::string range = "127.0.40.1-" + dotted(first + kTerminals - 1);
    // A loaded machine spreads single runs widely: three rounds, the medians.
    constexpr int kRounds = 3;
    for (unsigned p : parallels) {
        std::vector<double> wall, cpu;
        for (int round = 0; round < kRounds; ++round) {
            // Fresh factory terminals each time, so every section is sent.
            const pid_t terminals = startAndWait("exec " + std::string(VYR_TERMINAL_PATH) +
                                                     " --quiet --address 127.0.40.1 --count " +
                                                     std::to_string(2 * kTerminals) + " > " + dir + "/lo.out",
                                                 dir + "/lo.out", "ready");
            const Ratios r = report("loopback", dir, range, first + kTerminals, p);
            wall.push_back(r.wall);
            cpu.push_back(r.cpu);
            kill(terminals, SIGTERM);
            waitpid(terminals, nullptr, 0);
        }
        std::printf("loopback  parallel %3u: median of %d rounds: vyrctl / bare C client = %.2f (CPU %.2f)\n", p,
                    kRounds, median(wall), median(cpu));
    }

    // ---- a link losing 30% each way ----
    const std::uint32_t far = parse("10.78.0.1");
    const std::string farRange = "10.78.0.1-" + dotted(far + kTerminals - 1);
    for (unsigned p : parallels) {
        std::remove((dir + "/go").c_str());
        std::remove((dir + "/far.out").c_str());
        const std::string inner =
            "echo inside > " + dir + "/far.out; i=0; while [ ! -e " + dir +
            "/go ]; do i=$((i+1)); [ $i -gt 200 ] && exit 3; sleep 0.05; done; "
            "ip link set lo up && ip addr add 10.77.0.2/24 dev vyrB && ip link set vyrB up && "
            "ip route add local 10.78.0.0/21 dev lo && " +
            lossCommand("vyrB") +
            " || exit 4; "
            "exec " +
            std::string(VYR_TERMINAL_PATH) + " --quiet --address 10.78.0.1 --count " +
            std::to_string(2 * kTerminals) + " >> " + dir + "/far.out";
        std::ofstream(dir + "/inner.sh") << inner;
        const pid_t shell =
            startAndWait("exec unshare -n sh " + dir + "/inner.sh", dir + "/far.out", "inside");
        if (sh("ip link add vyrA type veth peer name vyrB netns " + std::to_string(shell) +
               " && ip addr add 10.77.0.1/24 dev vyrA && ip link set vyrA up && "
               "ip route add 10.78.0.0/21 via 10.77.0.2 && " +
               lossCommand("vyrA")) != 0) {
            std::printf("lossy link: cannot be made here (veth and netem needed); skipped\n");
            kill(shell, SIGKILL);
            break;
        }
        std::ofstream(dir + "/go") << "";
        startAndWait("true", dir + "/far.out", "ready");
        report("30% loss", dir, farRange, far + kTerminals, p);
        kill(shell, SIGTERM);
        waitpid(shell, nullptr, 0);
        sh("ip link del vyrA 2>/dev/null; nft delete table ip vyrloss 2>/dev/null");
    }
    sh("rm -rf " + dir);
    return 0;
}
