// Locked terminals, side by side with open ones in one run, on loopback:
// the password key's derivation with its cost parameters, the set-up of a
// session (key derivation and exchange included), and the round trip of a
// query and of a command through the session beside the same on an open
// terminal. Prints figures.
//
//   scripts/netns-run build/main/bench/bench_lock [path/to/vyr_terminal]
//
// It talks only to 127.0.31.x, and still runs only inside a private network
// namespace (nothing but loopback up), like every program of ours that plays
// terminals.
#include "korv_sdk.h"
#include "lock_crypto.h"
#include "played_terminals.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kPassword[] = "bench password";
constexpr char kOpen[] = "127.0.31.1";
constexpr char kLocked[] = "127.0.31.2";

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using vyr::bench::onlyLoopbackIsUp;

pid_t startTerminals(const std::string& program, const std::string& passwordFile)
{
    return vyr::bench::startPlayedTerminals(program, {"--address", kOpen, "--count", "2", "--password-file",
                                                      passwordFile, "--lock", kLocked, "--quiet"});
}

struct Figures {
    std::vector<double> ms;
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double p99()
    {
        std::sort(ms.begin(), ms.end());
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
    signal(SIGPIPE, SIG_IGN);
    if (!vyr::lock::cryptoReady() || KORVEXSDK_Initialize() != KORV_OK || KORVEXSDK_StartWork() != KORV_OK) {
        std::fprintf(stderr, "the device library did not start\n");
        return 1;
    }
    char dir[] = "/tmp/bench_lock.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string passwordFile = std::string(dir) + "/password";
    {
        std::ofstream(passwordFile) << kPassword << "\n";
        chmod(passwordFile.c_str(), 0600);
    }
    const Clock::time_point startAt = Clock::now();
    const pid_t player = startTerminals(terminal, passwordFile);
    std::printf("vyr_terminal with one open and one locked terminal ready in %.0f ms "
                "(its one key derivation included)\n\n",
                msSince(startAt));

    std::printf(
        "Password key: Argon2id (libsodium crypto_pwhash), opslimit %llu, memlimit %zu MiB, 32-byte key\n",
        vyr::lock::kPasswordOpsLimit, vyr::lock::kPasswordMemLimit / (1024 * 1024));
    Figures derive;
    vyr::wire::Identity id{};
    for (int i = 0; i < 5; ++i) {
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
    const std::int32_t openNo = info.iNo;

    std::printf("Session set-up (first query of the locked terminal with a fresh password: plain query,\n"
                "key derivation, HELLO/HELLO_REPLY, CONFIRM/CONFIRMED, sealed query)\n");
    Figures setup;
    std::int32_t lockedNo = -1;
    for (int i = 0; i < 5; ++i) {
        KORVEXSDK_SetPassword(kLocked, kPassword); // a new password ends the session and its key
        const auto t = Clock::now();
        if (KORVEXSDK_SearchDeviceByIp(kLocked, &info) != KORV_OK) {
            std::fprintf(stderr, "the locked terminal refused the session\n");
            return 1;
        }
        setup.ms.push_back(msSince(t));
        lockedNo = info.iNo;
    }
    std::printf("  median %.1f ms of 5 (the key derivation alone: median %.1f ms, above)\n\n", setup.median(),
                derive.median());

    constexpr int kRounds = 2000;
    Figures openQuery, lockedQuery, openCommand, lockedCommand;
    OsdParam osd{1, 1, 1, 0, 1};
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

    KORVEXSDK_ForgetPassword(nullptr);
    kill(player, SIGTERM);
    waitpid(player, nullptr, 0);
    unlink(passwordFile.c_str());
    rmdir(dir);
    return 0;
}
