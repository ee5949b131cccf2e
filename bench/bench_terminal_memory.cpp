// What broadcasts cost a vyr_terminal playing many terminals: its memory before,
// during and after a burst of broadcast DISCOVERs from many requesters, and
// whether a unicast QUERY is answered meanwhile. Prints figures.
//
//   scripts/netns-run build/main/bench/bench_terminal_memory [path/to/vyr_terminal] [count] [broadcasts]
//
// It broadcasts, so it refuses to run where any adapter but loopback is up.
#include "played_terminals.h"
#include "wire.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using vyr::bench::onlyLoopbackIsUp;

pid_t startTerminals(const std::string& program, const std::string& address, unsigned count)
{
    return vyr::bench::startPlayedTerminals(
        program, {"--address", address, "--count", std::to_string(count), "--quiet"});
}

// A figure of /proc/PID/status in MiB (VmRSS now, VmHWM the peak).
double statusMiB(pid_t pid, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::strlen(field) + 1) / 1024.0;
    return -1;
}

int udpSocket(const char* address)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, address, &at.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    return fd;
}

void sendTo(int fd, const char* address, const std::vector<std::uint8_t>& datagram)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(vyr::wire::kTerminalPort);
    inet_pton(AF_INET, address, &to.sin_addr);
    (void)sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

} // namespace

int main(int argc, char** argv)
{
    if (!onlyLoopbackIsUp()) {
        std::fprintf(stderr,
                     "this bench broadcasts: run it inside a private network namespace,\n"
                     "  scripts/netns-run %s\n",
                     argv[0]);
        return 2;
    }
    const std::string program = argc > 1 ? argv[1] : VYR_TERMINAL_PATH;
    const unsigned count = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 4096;
    const int broadcasts = argc > 3 ? std::atoi(argv[3]) : 250;
    signal(SIGPIPE, SIG_IGN);

    const pid_t pid = startTerminals(program, "127.1.0.1", count);
    std::this_thread::sleep_for(300ms);
    const double idle = statusMiB(pid, "VmRSS:");

    // The broadcasts come from 25 requesters (sockets on 127.0.77.x), ten each,
    // with a txid each, as fast as the system takes them.
    std::vector<int> requesters;
    for (int i = 0; i < 25; ++i)
        requesters.push_back(udpSocket(("127.0.77." + std::to_string(i + 1)).c_str()));
    const auto start = Clock::now();
    for (int i = 0; i < broadcasts; ++i) {
        const auto discover = vyr::wire::encode(
            vyr::wire::Message{static_cast<std::uint32_t>(0x10000 + i), vyr::wire::Discover{}});
        sendTo(requesters[static_cast<std::size_t>(i) % requesters.size()], "127.255.255.255", discover);
    }

    // Meanwhile a technician queries one terminal every 50 ms for 4 s, each
    // query once, waiting at most 200 ms for its answer.
    const int technician = udpSocket("127.0.78.1");
    int asked = 0;
    int answered = 0;
    std::vector<double> latencies;
    double peakDuring = 0;
    std::vector<std::uint8_t> buffer(65536);
    while (Clock::now() - start < 4s) {
        for (int fd : requesters) // the answers to the broadcasts are not of interest
            while (recv(fd, buffer.data(), buffer.size(), 0) > 0) {
            }
        const auto txid = static_cast<std::uint32_t>(0x900000 + asked);
        const auto sent = Clock::now();
        sendTo(technician, "127.1.0.5", vyr::wire::encode(vyr::wire::Message{txid, vyr::wire::Query{}}));
        ++asked;
        bool got = false;
        while (!got && Clock::now() - sent < 200ms) {
            pollfd p{technician, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0)
                continue;
            const ssize_t n = recv(technician, buffer.data(), buffer.size(), 0);
            const auto m =
                n > 0 ? vyr::wire::decode({buffer.data(), static_cast<std::size_t>(n)}) : std::nullopt;
            if (m && m->txid == txid) {
                got = true;
                latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            }
        }
        answered += got ? 1 : 0;
        peakDuring = std::max(peakDuring, statusMiB(pid, "VmRSS:"));
        std::this_thread::sleep_until(sent + 50ms);
    }
    const double after = statusMiB(pid, "VmRSS:");
    const double peak = statusMiB(pid, "VmHWM:");
    std::sort(latencies.begin(), latencies.end());

    std::printf("vyr_terminal --count %u, %d broadcast DISCOVERs (%d bytes) from %zu requesters\n", count,
                broadcasts, broadcasts * 256, requesters.size());
    std::printf("  memory: idle %.1f MiB, peak %.1f MiB (VmHWM), after 4 s %.1f MiB\n", idle, peak, after);
    std::printf("  unicast QUERYs answered within 200 ms meanwhile: %d of %d", answered, asked);
    if (!latencies.empty())
        std::printf(" (median %.1f ms, max %.1f ms)", latencies[latencies.size() / 2], latencies.back());
    std::printf("\n");
    (void)peakDuring;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return 0;
}
