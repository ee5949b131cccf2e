// Locked terminals, side by side with open ones in one run, on loopback:
// the password key's derivation with its cost parameters, the set-up of a
// session (key derivation and exchange included), and the round trip of a
// query and of a command through the session beside the same on an open
// terminal; then, over a link with a 20 ms round trip, session set-up with and
// without a flood of 500 forged HELLOs a second from 500 addresses, and the
// terminal's CPU time for a forged HELLO beside a QUERY's. Prints figures.
//
//   scripts/netns-run build/main/bench/bench_lock [path/to/vyr_terminal]
//
// It talks only to 127.0.31.x and 127.2.x.y, and still runs only inside a private network
// namespace (nothing but loopback up), like every program of ours that plays
// terminals.
#include "delayed_relay.h"
#include "korv_sdk.h"
#include "lock_crypto.h"
#include "played_terminals.h"
#include "udp_client.h"
#include "wire.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The password is written to the terminal's password file and also given to the device library, so
// both ends derive their key from the same text.
constexpr char kPassword[] = "bench password";
constexpr char kOpen[] = "127.0.31.1";
// The same address as kLockedAddress, which is its 32-bit form with the first octet on top:
// 0x7F.00.1F.02 is 127.0.31.2. kLockedFar and kFarAddress pair up in the same way, so a change to
// one form needs the other changed too.
constexpr char kLocked[] = "127.0.31.2";
constexpr char kLockedFar[] = "127.0.31.3"; // the locked terminal over a 10 ms each way link
constexpr std::uint32_t kLockedAddress = 0x7F001F02;
constexpr std::uint32_t kFarAddress = 0x7F001F03;

using vyr::testing_support::UdpClient;

std::uint32_t forgerAddress(int i)
{
    return (127u << 24) | (2u << 16) | static_cast<std::uint32_t>((i / 250) << 8) |
           static_cast<std::uint32_t>(i % 250 + 1);
}

// The CPU time (user and system) vyr_terminal has used, in milliseconds.
double cpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The program name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last closing one. Skipping two characters lands on field 3, which is
    // why the loop starts at 3.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    // The kernel counts in clock ticks, so a short stretch of work may show as no time at all. At
    // 100 ticks a second, 250 ticks are 2500 ms.
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Sends `count` datagrams made by `make` to the locked terminal, each from one
// of `senders` in turn, each waiting for its answer; the terminal's CPU time per
// datagram in microseconds.
template <class Make>
double cpuPerDatagram(pid_t player, std::vector<std::unique_ptr<UdpClient>>& senders, int count, Make make)
{
    // Only the difference between two readings counts, so what the terminal used earlier drops
    // out. Milliseconds times 1000 over the count gives microseconds: 400 ms for 20000 datagrams
    // is 20 us each.
    const double before = cpuMs(player);
    for (int i = 0; i < count; ++i) {
        // The senders take turns by i, while make gets i + 1. A caller that needs the sender's
        // index gets it back as (t - 1) % senders.size(), as the cookie run in main does.
        UdpClient& s = *senders[static_cast<std::size_t>(i) % senders.size()];
        // The answer's content is not looked at. Waiting for it keeps one datagram under way at a
        // time, and a missing answer costs up to 200 ms of waiting, which is not CPU time of the
        // terminal.
        s.sendTo(kLockedAddress, vyr::wire::kTerminalPort, make(static_cast<std::uint32_t>(i + 1)));
        (void)s.receive(std::chrono::milliseconds(200));
    }
    return (cpuMs(player) - before) * 1000.0 / count;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using vyr::bench::onlyLoopbackIsUp;

pid_t startTerminals(const std::string& program, const std::string& passwordFile)
{
    // Two addresses counted up from kOpen are kOpen and kLocked, and --lock names the second.
    // Moving either constant breaks this unless they stay neighbours.
    return vyr::bench::startPlayedTerminals(program, {"--address", kOpen, "--count", "2", "--password-file",
                                                      passwordFile, "--lock", kLocked, "--quiet"});
}

// Samples in milliseconds. median() and p99() sort them in place, so the order in which they were
// taken is lost after the first call; without samples every figure is 0.
struct Figures {
    std::vector<double> ms;
    double median()
    {
        std::sort(ms.begin(), ms.end());
        // For an even count this is the upper of the two middle samples: index 10 of 20, index
        // 1000 of 2000.
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double p99()
    {
        std::sort(ms.begin(), ms.end());
        // With 2000 samples this is index 1980, so 19 samples lie above it. The min keeps the
        // index inside the vector.
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
    double mean()
    {
        double sum = 0;
        for (double v : ms)
            sum += v;
        return ms.empty() ? 0 : sum / static_cast<double>(ms.size());
    }
};

} // namespace

// The phases build on each other: the near session gives lockedNo, which gives the identity, which
// the forged HELLOs need; the quiet set-ups must be timed before the flood starts.
int main(int argc, char** argv)
{
    if (!onlyLoopbackIsUp()) {
        std::fprintf(stderr,
                     "bench_lock plays terminals: run it inside a private network namespace,\n"
                     "  scripts/netns-run %s\n",
                     argv[0]);
        return 2;
    }
    const std::string terminal = argc > 1 ? argv[1] : VYR_TERMINAL_PATH;
    // Writing to a pipe whose reader has gone then returns an error instead of ending this
    // process.
    signal(SIGPIPE, SIG_IGN);
    if (!vyr::lock::cryptoReady() || KORVEXSDK_Initialize() != KORV_OK || KORVEXSDK_StartWork() != KORV_OK) {
        std::fprintf(stderr, "the device library did not start\n");
        return 1;
    }
    // A writable array, because mkdtemp puts the chosen name in place of the six X characters.
    char dir[] = "/tmp/bench_lock.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string passwordFile = std::string(dir) + "/password";
    {
        // The temporary stream is closed at the end of this statement, so the whole password is in
        // the file before the terminal is started with it.
        std::ofstream(passwordFile) << kPassword << "\n";
        chmod(passwordFile.c_str(), 0600);
    }
    const Clock::time_point startAt = Clock::now();
    const pid_t player = startTerminals(terminal, passwordFile);
    {
        std::ifstream load("/proc/loadavg");
        std::string line;
        std::getline(load, line);
        std::printf("machine load (1, 5, 15 min): %s\n", line.c_str());
    }
    std::printf("vyr_terminal with one open and one locked terminal ready in %.0f ms "
                "(its one key derivation included)\n\n",
                msSince(startAt));

    std::printf(
        "Password key: Argon2id (libsodium crypto_pwhash), opslimit %llu, memlimit %zu MiB, 32-byte key\n",
        vyr::lock::kPasswordOpsLimit, vyr::lock::kPasswordMemLimit / (1024 * 1024));
    Figures derive;
    vyr::wire::Identity id{};
    for (int i = 0; i < 5; ++i) {
        // The derived key is dropped, since only the time matters. This median is printed again
        // beside the session set-up, to show how much of that is derivation.
        const auto t = Clock::now();
        (void)vyr::lock::passwordKey(kPassword, id);
        derive.ms.push_back(msSince(t));
    }
    std::printf("  derivation: median %.1f ms of 5\n\n", derive.median());

    DevInfo info{};
    if (KORVEXSDK_SearchDeviceByIp(kOpen, &info) != KORV_OK) {
        std::fprintf(stderr, "the open terminal does not answer\n");
        return 1;
    }
    // Copied out at once, because info is filled anew by each later search.
    const std::int32_t openNo = info.iNo;

    std::printf("Session set-up (first query of the locked terminal with a fresh password: plain query,\n"
                "key derivation, HELLO/HELLO_REPLY, CONFIRM/CONFIRMED, sealed query)\n");
    Figures setup;
    std::int32_t lockedNo = -1;
    for (int i = 0; i < 5; ++i) {
        KORVEXSDK_ForgetPassword(nullptr); // a fresh password: no session, key or token
        KORVEXSDK_SetPassword(kLocked, kPassword);
        // The clock starts after the password is set, so the sample covers the query and whatever
        // it sets off, the derivation included.
        const auto t = Clock::now();
        if (KORVEXSDK_SearchDeviceByIp(kLocked, &info) != KORV_OK) {
            std::fprintf(stderr, "the locked terminal refused the session\n");
            return 1;
        }
        setup.ms.push_back(msSince(t));
        // The number from the last of the five searches is kept; the sealed commands and the
        // identity lookup below use it.
        lockedNo = info.iNo;
    }
    std::printf("  median %.1f ms of 5 (the key derivation alone: median %.1f ms, above)\n\n", setup.median(),
                derive.median());

    constexpr int kRounds = 2000;
    Figures openQuery, lockedQuery, openCommand, lockedCommand;
    OsdParam osd{1, 1, 1, 0, 1};
    // All four kinds are measured in each round, so a change in the machine's load falls on open
    // and locked alike and the ratios stay comparable. A call that fails adds no sample, so a
    // figure may rest on fewer than kRounds.
    for (int i = 0; i < kRounds; ++i) {
        auto t = Clock::now();
        if (KORVEXSDK_SearchDeviceByIp(kOpen, &info) == KORV_OK)
            openQuery.ms.push_back(msSince(t));
        t = Clock::now();
        if (KORVEXSDK_SearchDeviceByIp(kLocked, &info) == KORV_OK)
            lockedQuery.ms.push_back(msSince(t));
        DevConfigCmd open{openNo, CFG_OSD, &osd};
        t = Clock::now();
        if (KORVEXSDK_ConfigDevice(&open, 0) == KORV_OK)
            openCommand.ms.push_back(msSince(t));
        DevConfigCmd locked{lockedNo, CFG_OSD, &osd};
        t = Clock::now();
        if (KORVEXSDK_ConfigDevice(&locked, 0) == KORV_OK)
            lockedCommand.ms.push_back(msSince(t));
    }
    std::printf("Round trips after the session exists, %d of each, interleaved (ms)\n", kRounds);
    std::printf("  %-26s %8s %8s %8s\n", "", "median", "mean", "p99");
    std::printf("  %-26s %8.3f %8.3f %8.3f\n", "query, open terminal", openQuery.median(), openQuery.mean(),
                openQuery.p99());
    std::printf("  %-26s %8.3f %8.3f %8.3f\n", "query, locked (sealed)", lockedQuery.median(),
                lockedQuery.mean(), lockedQuery.p99());
    std::printf("  %-26s %8.3f %8.3f %8.3f\n", "command, open terminal", openCommand.median(),
                openCommand.mean(), openCommand.p99());
    std::printf("  %-26s %8.3f %8.3f %8.3f\n", "command, locked (sealed)", lockedCommand.median(),
                lockedCommand.mean(), lockedCommand.p99());
    std::printf("  locked / open, query:   %.2fx median, %.2fx mean (goal <= 1.5x)\n",
                lockedQuery.median() / openQuery.median(), lockedQuery.mean() / openQuery.mean());
    std::printf("  locked / open, command: %.2fx median, %.2fx mean\n",
                lockedCommand.median() / openCommand.median(), lockedCommand.mean() / openCommand.mean());

    // ---- a HELLO flood over a delayed link ----
    std::printf("\nOver a link with a 20 ms round trip (a user-space relay, 10 ms each way)\n");
    // The library talks to kFarAddress and the relay passes the datagrams on to the locked
    // terminal. The object must live until the last far set-up is done.
    vyr::testing_support::DelayedRelay link(kFarAddress, kLockedAddress, std::chrono::milliseconds(10));
    if (!link.ready()) {
        std::fprintf(stderr, "the delaying relay did not start\n");
        return 1;
    }
    vyr::wire::Identity identity{};
    {
        // Room for 32 hex digits and the closing zero. Each byte takes two digits: byte 3 is read
        // from positions 6 and 7, and "1f" there becomes 31.
        char hex[33] = {};
        KORVEXSDK_GetDeviceIdentity(lockedNo, hex);
        for (std::size_t i = 0; i < identity.size(); ++i)
            identity[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    }
    KORVEXSDK_SetPassword(kLockedFar, kPassword);
    // This untimed query opens the first session over the link, so the first timed set-up in
    // setUps already finds a key and a token.
    if (KORVEXSDK_SearchDeviceByIp(kLockedFar, &info) != KORV_OK) {
        std::fprintf(stderr, "the locked terminal does not answer over the link\n");
        return 1;
    }
    constexpr int kSetUps = 20;
    // A set-up: the same password given again ends the session (the key and
    // the token stay), then a query opens a new one: plain query, HELLO (with
    // the token), CONFIRM, sealed query. A fresh password adds the derivation
    // and, under the flood, the cookie round.
    const auto setUps = [&](Figures& withToken, Figures& fresh) {
        for (int i = 0; i < kSetUps; ++i) {
            KORVEXSDK_SetPassword(kLockedFar, kPassword);
            auto t = Clock::now();
            if (KORVEXSDK_SearchDeviceByIp(kLockedFar, &info) == KORV_OK)
                withToken.ms.push_back(msSince(t));
            // Runs for i = 0, 4, 8, 12 and 16, so there are 5 fresh samples beside 20 with the
            // token. The fresh query also leaves a new key and token for the next round's first
            // measurement.
            if (i % 4 == 0) {
                KORVEXSDK_ForgetPassword(nullptr);
                KORVEXSDK_SetPassword(kLockedFar, kPassword);
                t = Clock::now();
                if (KORVEXSDK_SearchDeviceByIp(kLockedFar, &info) == KORV_OK)
                    fresh.ms.push_back(msSince(t));
            }
        }
    };
    Figures quietToken, quietFresh, floodToken, floodFresh;
    // The baseline, taken before any forged datagram is sent.
    setUps(quietToken, quietFresh);

    std::vector<std::unique_ptr<UdpClient>> forgers;
    for (int i = 0; i < 500; ++i)
        forgers.push_back(std::make_unique<UdpClient>(forgerAddress(i)));
    std::atomic<bool> stop{false};
    std::atomic<int> forged{0};
    std::thread flood([&] {
        vyr::lock::Key any;
        any.bytes.fill(9);
        // One handshake serves the whole flood; only the number in front of the HELLO changes from
        // datagram to datagram. It carries the terminal's real identity but a key that was not
        // derived from the password.
        const vyr::lock::ClientHandshake h(any, identity);
        const auto end = Clock::now() + std::chrono::seconds(60); // bounded whatever happens
        auto next = Clock::now();
        for (std::uint32_t i = 1; !stop && Clock::now() < end; ++i) {
            forgers[i % forgers.size()]->sendTo(kLockedAddress, vyr::wire::kTerminalPort,
                                                vyr::wire::encode({0x40000000u + i, h.hello()}));
            ++forged;
            // Steps from the previous due time, not from now, so a late wake-up is made up by the
            // next sends and the rate holds at 500 a second. With 500 forgers in turn, each
            // address sends about once a second.
            next += std::chrono::milliseconds(2);
            std::this_thread::sleep_until(next);
        }
    });
    // About 500 forged HELLOs go out before the first measured set-up. The readings below are
    // taken after this lead-in, so it does not count in the rate or the load.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto floodStart = Clock::now();
    const int forgedBefore = forged;
    const double cpuBefore = cpuMs(player);
    setUps(floodToken, floodFresh);
    const double floodSeconds = msSince(floodStart) / 1000.0;
    const double floodRate = (forged - forgedBefore) / floodSeconds;
    // CPU milliseconds over 10 and over the seconds passed is per cent of one core: 600 ms in 2 s
    // is 30 %.
    const double terminalLoad = (cpuMs(player) - cpuBefore) / 10.0 / floodSeconds;
    stop = true;
    // The thread uses forgers, identity and the counters by reference, so it must end before they
    // do. It must also be over before the CPU time per datagram is measured, or its HELLOs would
    // be charged to those runs.
    flood.join();
    // What was tried less what was timed: with 19 of 20 token samples and 4 of 5 fresh ones, 20 -
    // 19 + 5 - 4 = 2 failed.
    const int unanswered =
        static_cast<int>(kSetUps - floodToken.ms.size() + (kSetUps / 4) - floodFresh.ms.size());
    std::printf("Session set-up, median of %d (ms)    %10s %12s %8s\n", kSetUps, "quiet", "HELLO flood",
                "ratio");
    std::printf("  with the token (key kept)          %10.1f %12.1f %7.2fx\n", quietToken.median(),
                floodToken.median(), floodToken.median() / quietToken.median());
    std::printf("  fresh password (derivation, cookie) %9.1f %12.1f %7.2fx\n", quietFresh.median(),
                floodFresh.median(), floodFresh.median() / quietFresh.median());
    std::printf("  flood: %.0f forged HELLOs a second from 500 addresses; terminal at %.0f %% of a core; "
                "%d set-ups failed\n",
                floodRate, terminalLoad, unanswered);

    // ---- the terminal's CPU time per datagram ----
    std::vector<std::unique_ptr<UdpClient>> senders;
    for (int i = 0; i < 50; ++i)
        senders.push_back(std::make_unique<UdpClient>(forgerAddress(600 + i)));
    constexpr int kDatagrams = 20000;
    vyr::lock::Key any;
    any.bytes.fill(9);
    const vyr::lock::ClientHandshake h(any, identity);
    // The cookie step needs four sessions waiting: four forged HELLOs make them.
    for (int i = 0; i < 4; ++i)
        cpuPerDatagram(player, senders, 1, [&](std::uint32_t t) {
            // Each call sends a single datagram, so t is 1 every time and i is what makes the four
            // numbers differ. The runs below start from other high digits, and 20000 steps do not
            // carry one run's numbers into another's.
            return vyr::wire::encode({0x50000000u + t + i, h.hello()});
        });
    // The yardstick for the two runs after it: the same senders, count and waiting, so only the
    // kind of datagram differs.
    const double query = cpuPerDatagram(player, senders, kDatagrams, [](std::uint32_t t) {
        return vyr::wire::encode({0x60000000u + t, vyr::wire::Query{}});
    });
    const double hello = cpuPerDatagram(player, senders, kDatagrams, [&](std::uint32_t t) {
        return vyr::wire::encode({0x70000000u + t, h.hello()});
    });
    // The identity point comes back with its cookie (each sender's own) and
    // is refused then, before any scalar.
    vyr::wire::Hello identityPoint = h.hello();
    identityPoint.point.fill(0);
    std::vector<vyr::wire::Tag> cookies;
    for (auto& sender : senders) {
        sender->sendTo(kLockedAddress, vyr::wire::kTerminalPort,
                       vyr::wire::encode({0x72000000u, identityPoint}));
        const auto answer = sender->receive(std::chrono::milliseconds(500));
        const auto m = answer ? vyr::wire::decode(answer->bytes) : std::nullopt;
        const auto* retry = m ? std::get_if<vyr::wire::HelloRetry>(&m->body) : nullptr;
        // One entry per sender whatever came back, with an empty Tag where no HELLO_RETRY arrived.
        // Skipping an entry would shift the later cookies to the wrong senders.
        cookies.push_back(retry ? retry->cookie : vyr::wire::Tag{});
    }
    const double refused = cpuPerDatagram(player, senders, kDatagrams, [&](std::uint32_t t) {
        // Undoes the i + 1 of cpuPerDatagram: datagram i = 51 leaves from sender 1 with t = 52,
        // and (52 - 1) % 50 picks cookie 1.
        return vyr::wire::encode(
            {0x71000000u + t, vyr::wire::HelloExt{identityPoint, cookies[(t - 1) % cookies.size()], 0, {}}});
    });
    std::printf("\nvyr_terminal CPU time per datagram, %d each, from 50 addresses (us)\n", kDatagrams);
    std::printf("  QUERY (LOCKED_DEVICE answer)                %6.1f\n", query);
    std::printf("  forged HELLO (HELLO_RETRY, a cookie)        %6.1f  (%.2fx a QUERY)\n", hello,
                hello / query);
    std::printf("  the identity point with its cookie (status 1) %4.1f  (%.2fx a QUERY)\n", refused,
                refused / query);

    KORVEXSDK_ForgetPassword(nullptr);
    kill(player, SIGTERM);
    // Waits until the terminal has ended, so that it does not outlast the benchmark.
    waitpid(player, nullptr, 0);
    unlink(passwordFile.c_str());
    // rmdir removes only an empty folder, so the password file has to go first.
    rmdir(dir);
    return 0;
}
