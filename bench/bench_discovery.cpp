// Discovery of 128 and of 1000 played terminals, and the round trip of a query
// and of a command beside a bare UDP echo, all on loopback. Prints figures.
//
//   scripts/netns-run build/main/bench/bench_discovery [--round-trips] [path/to/vyr_terminal]
//
// It searches by broadcast, so it refuses to run where any adapter but
// loopback is up: only inside a private network namespace. With
// --round-trips it measures the round trips alone and sends no broadcast
// (under Wine, where a played terminal answers a broadcast from the asker's
// address, that is all bench/bench_windows.sh asks of it).
#include "korv_sdk.h"
#include "played_terminals.h"
#include "wire.h"

#include "bench_sockets.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

using vyr::bench::onlyLoopbackIsUp;

// ---- played terminals ----

using Players = std::vector<pid_t>;

pid_t startTerminals(const std::string& program, const std::string& address, unsigned count)
{
    return vyr::bench::startPlayedTerminals(
        program, {"--address", address, "--count", std::to_string(count), "--quiet"});
}

void stop(Players& players)
{
    for (const pid_t p : players)
        vyr::bench::stopProcess(p);
    players.clear();
}

// ---- discovery ----

struct SearchTally {
    std::mutex mutex;
    std::set<std::int32_t> numbers;
    int reports = 0;
    Clock::time_point last;

    static void callback(DevInfo* info, void* context)
    {
        auto* self = static_cast<SearchTally*>(context);
        std::lock_guard lock(self->mutex);
        ++self->reports;
        self->numbers.insert(info->iNo);
        self->last = Clock::now();
    }
};

void searchRound(const char* label, unsigned expected, int rounds)
{
    for (int r = 0; r < rounds; ++r) {
        auto* tally = new SearchTally; // reports may trail the round; never freed
        const char* list[] = {"127.255.255.255", nullptr};
        const auto start = Clock::now();
        KORVEXSDK_StartSearchDevice(SearchTally::callback, tally, list);
        std::this_thread::sleep_for(std::chrono::milliseconds(3100)); // the search's answer window
        std::lock_guard lock(tally->mutex);
        std::printf(
            "  %-16s round %d: %4d of %4u reported (%zu distinct), last report %.1f ms after the call\n",
            label, r + 1, tally->reports, expected, tally->numbers.size(),
            tally->reports ? msSince(start, tally->last) : 0.0);
    }
}

// ---- round trips ----

struct Figures {
    double median = 0, p99 = 0, max = 0;
};

Figures figuresOf(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    if (samples.empty())
        return {};
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100], samples.back()};
}

void print(const char* label, const Figures& f, int failures)
{
    std::printf("  %-28s median %7.1f us   p99 %7.1f us   max %8.1f us", label, f.median * 1000, f.p99 * 1000,
                f.max * 1000);
    if (failures)
        std::printf("   (%d failed)", failures);
    std::printf("\n");
}

// The echo: this program again, started with --echo, on 127.0.3.1:28630,
// sending every datagram straight back.
constexpr const char* kEchoOption = "--echo";
constexpr const char* kRoundTripsOption = "--round-trips";

int runEcho()
{
    using namespace vyr::bench;
    const Socket fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(28630);
    inet_pton(AF_INET, "127.0.3.1", &at.sin_addr);
    if (fd == kNoSocket || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        std::perror("echo socket");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[2048];
    for (;;) {
        // Waits in poll as the played terminals do, so both wake up alike.
        pollfd p{fd, POLLIN, 0};
        if (pollSockets(&p, 1, -1) <= 0)
            continue;
        sockaddr_in from{};
        AddressSize size = sizeof from;
        const auto n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n > 0)
            (void)sendto(fd, buffer, n, 0, reinterpret_cast<sockaddr*>(&from), size);
    }
}

// One datagram to address:port and its answer, from a plain socket of its own.
class PlainExchange {
public:
    PlainExchange(const char* address, std::uint16_t port, std::vector<std::uint8_t> request, bool freshTxid)
        : fd_(socket(AF_INET, SOCK_DGRAM, 0)), request_(std::move(request)), freshTxid_(freshTxid)
    {
        vyr::bench::setReceiveTimeout(fd_, 1000);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port);
        inet_pton(AF_INET, address, &to_.sin_addr);
    }
    ~PlainExchange() { vyr::bench::closeSocket(fd_); }

    // With freshTxid, bytes 8-11 (a request's txid) change on every send.
    bool operator()()
    {
        if (freshTxid_) {
            const std::uint32_t txid = ++txid_; // little-endian host, as the protocol
            std::memcpy(request_.data() + 8, &txid, sizeof txid);
        }
        char answer[2048];
        return sendto(fd_, reinterpret_cast<const char*>(request_.data()), static_cast<int>(request_.size()),
                      0, reinterpret_cast<sockaddr*>(&to_), sizeof to_) > 0 &&
               recv(fd_, answer, sizeof answer, 0) > 0;
    }

private:
    vyr::bench::Socket fd_;
    sockaddr_in to_{};
    std::vector<std::uint8_t> request_;
    bool freshTxid_;
    std::uint32_t txid_ = 0x100000;
};

struct Probe {
    const char* label;
    std::function<bool()> once;
    std::vector<double> samples;
    int failures = 0;
};

// The probes take turns, one round trip each, so a load that comes and goes
// on the machine falls on all of them alike.
void measureInTurns(std::vector<Probe>& probes, int rounds)
{
    for (int i = 0; i < rounds; ++i)
        for (auto& p : probes) {
            const auto start = Clock::now();
            if (p.once())
                p.samples.push_back(msSince(start, Clock::now()));
            else
                ++p.failures;
        }
}

} // namespace

int main(int argc, char** argv)
{
    if (!vyr::bench::startSockets()) {
        std::fprintf(stderr, "the system's sockets did not start\n");
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], kEchoOption) == 0)
        return runEcho();
    bool roundTripsOnly = false;
    std::string terminal = VYR_TERMINAL_PATH;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kRoundTripsOption) == 0)
            roundTripsOnly = true;
        else
            terminal = argv[i];
    }
    if (!roundTripsOnly && !onlyLoopbackIsUp()) {
        std::fprintf(stderr,
                     "bench_discovery searches by broadcast: run it inside a private network namespace,\n"
                     "  scripts/netns-run %s\n",
                     argv[0]);
        return 2;
    }
#if defined(SIGPIPE)
    signal(SIGPIPE, SIG_IGN);
#endif
    if (KORVEXSDK_Initialize() != KORV_OK || KORVEXSDK_StartWork() != KORV_OK) {
        std::fprintf(stderr, "the device library did not start\n");
        return 1;
    }

    Players players;
    if (!roundTripsOnly) {
        std::printf("Discovery on 127.255.255.255 (terminals answer after a random 0-250 ms delay)\n");
        players.push_back(startTerminals(terminal, "127.0.1.1", 128));
        searchRound("128 terminals", 128, 3);
        stop(players);

        // 1000 terminals in four processes of 250, as four racks of them would be.
        for (const char* first : {"127.0.4.1", "127.0.5.1", "127.0.6.1", "127.0.7.1"})
            players.push_back(startTerminals(terminal, first, 250));
        searchRound("1000 terminals", 1000, 3);
        stop(players);
    }

    constexpr int kRounds = 2000;
    std::printf("\nRound trips on loopback (%d each, taken in turns)\n", kRounds);
    const pid_t echo = vyr::bench::startUntilReady(vyr::bench::thisProgram(argv[0]), {kEchoOption});
    players.push_back(startTerminals(terminal, "127.0.1.1", 1));
    DevInfo info{};
    if (KORVEXSDK_SearchDeviceByIp("127.0.1.1", &info) != KORV_OK) {
        std::fprintf(stderr, "the played terminal does not answer a query\n");
        stop(players);
        vyr::bench::stopProcess(echo);
        return 1;
    }
    OsdParam osd{1, 0, 1, 0, 1};
    DevConfigCmd cmd{info.iNo, CFG_OSD, &osd};
    PlainExchange echo256("127.0.3.1", 28630, std::vector<std::uint8_t>(256, 'e'), false);
    PlainExchange echo728("127.0.3.1", 28630, std::vector<std::uint8_t>(728, 'e'), false);
    // The terminal's own turnaround, without the library.
    PlainExchange plainQuery("127.0.1.1", vyr::wire::kTerminalPort,
                             vyr::wire::encode({1, vyr::wire::Query{}}), true);
    std::vector<Probe> probes = {
        {"bare UDP echo, 256 bytes", std::ref(echo256), {}, 0},
        {"bare UDP echo, 728 bytes", std::ref(echo728), {}, 0},
        {"plain QUERY datagram", std::ref(plainQuery), {}, 0},
        {"query (SearchDeviceByIp)",
         [&] { return KORVEXSDK_SearchDeviceByIp("127.0.1.1", &info) == KORV_OK; },
         {},
         0},
        {"config (ConfigDevice, OSD)", [&] { return KORVEXSDK_ConfigDevice(&cmd, 0) == KORV_OK; }, {}, 0},
    };
    measureInTurns(probes, 200); // warm-up
    for (auto& p : probes)
        p.samples.clear(), p.failures = 0;
    measureInTurns(probes, kRounds);
    for (const auto& p : probes)
        print(p.label, figuresOf(p.samples), p.failures);
    const double echoMedian = figuresOf(probes[0].samples).median;
    const double plainMedian = figuresOf(probes[2].samples).median;
    const double queryMedian = figuresOf(probes[3].samples).median;
    std::printf("  query / echo (medians): %.2f   config / echo: %.2f\n", queryMedian / echoMedian,
                figuresOf(probes[4].samples).median / echoMedian);
    std::printf("  the library's own share of a query (query - plain QUERY, medians): %.1f us\n",
                (queryMedian - plainMedian) * 1000);
    stop(players);
    vyr::bench::stopProcess(echo);
    return 0;
}
