#include "terminal_host.h"

#include "state_file.h"
#include "value_forms.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>

namespace vyr::terminal {

namespace {

// Larger than any datagram of the protocol, so an oversized one is seen whole
// (and then dropped for its size) rather than cut to a valid-looking prefix.
constexpr std::size_t kReceiveBuffer = 65536;
// Datagrams taken from one socket per turn of the loop, so one busy requester
// cannot starve the other terminals.
constexpr int kBatch = 32;
// Terminal-datagrams handled per turn for broadcasts (each broadcast goes to
// every played terminal), so unicast requests are served between them.
constexpr std::size_t kBroadcastWorkPerTurn = 8192;
// Delayed discovery answers waiting at most, for all played terminals; beyond
// them an answer is lost like a datagram (the workstation repeats its search).
constexpr std::size_t kMostPendingAnswers = 65536;

std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

sockaddr_in socketAddress(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

int udpSocket(std::uint32_t address, std::uint16_t port, std::string& error)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errnoText("cannot open a UDP socket");
        return -1;
    }
    const int on = 1;
    // Every socket on the port carries SO_REUSEADDR, so the shared discovery
    // sockets of several instances and each instance's own addresses coexist.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in sa = socketAddress(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        error = errnoText("cannot bind " + dottedQuad(address) + ":" + std::to_string(port));
        if (errno == EADDRNOTAVAIL)
            error += " (this machine does not own that address)";
        ::close(fd);
        return -1;
    }
    return fd;
}

Clock::duration randomDiscoveryDelay()
{
    static std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> ms(0, static_cast<int>(kMaxDiscoveryDelay.count()));
    return std::chrono::milliseconds(ms(rng));
}

} // namespace

TerminalHost::TerminalHost(Options options, std::FILE* log) : options_(std::move(options)), log_(log)
{
}

TerminalHost::~TerminalHost()
{
    for (const Played& p : played_) {
        if (p.socket >= 0)
            ::close(p.socket);
        if (p.lockSocket >= 0)
            ::close(p.lockSocket);
    }
    if (wildcard_ >= 0)
        ::close(wildcard_);
}

std::string TerminalHost::prepareStateDir()
{
    const std::string& dir = options_.stateDir;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(dir.c_str(), 0700) != 0)
            return errnoText("--state-dir " + dir);
    } else if (!S_ISDIR(st.st_mode)) {
        return "--state-dir " + dir + ": not a directory";
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return errnoText("--state-dir " + dir + " is not writable");
    return {};
}

// Two instances must not play the same address: with SO_REUSEADDR the second
// bind would succeed and the two would steal each other's requests. An
// abstract local socket named after the address and port serves as a lock that
// belongs to this network namespace and vanishes with the process.
std::string TerminalHost::lockAddress(std::uint32_t address, int& fd)
{
    fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errnoText("cannot open a lock socket");
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const std::string name = "vyr_terminal " + dottedQuad(address) + ":" + std::to_string(options_.port);
    std::memcpy(sa.sun_path + 1, name.data(), std::min(name.size(), sizeof sa.sun_path - 2));
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), len) != 0) {
        const std::string e = errno == EADDRINUSE
                                  ? dottedQuad(address) + ":" + std::to_string(options_.port) +
                                        " is already played by another vyr_terminal"
                                  : errnoText("cannot lock " + dottedQuad(address));
        ::close(fd);
        fd = -1;
        return e;
    }
    return {};
}

std::string TerminalHost::readSecretLine(const std::string& path, const char* option, std::size_t most,
                                         lock::SecretBuffer& secret)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errnoText(std::string(option) + " " + path);
    // One byte more than the longest secret and its line end.
    char buffer[lock::kMaxPasswordSize + 3];
    static_assert(lock::kMaxSetupCodeSize <= lock::kMaxPasswordSize);
    std::size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::size_t length = 0;
    while (length < got && buffer[length] != '\n')
        ++length;
    if (length > 0 && buffer[length - 1] == '\r')
        --length;
    std::string error;
    if (length == 0)
        error = std::string(option) + " " + path + ": the first line is empty";
    else if (length > most)
        error = std::string(option) + " " + path + ": the first line is longer than " + std::to_string(most) +
                " bytes";
    else
        secret = lock::SecretBuffer(std::string_view(buffer, length));
    sodium_memzero(buffer, sizeof buffer);
    return error;
}

std::string TerminalHost::open()
{
    // Two descriptors per terminal (socket and lock) and a few more.
    const rlim_t needed = 2 * static_cast<rlim_t>(options_.count) + 64;
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < needed) {
        if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < needed)
            return std::to_string(options_.count) + " terminals need " + std::to_string(needed) +
                   " open files, the limit is " + std::to_string(lim.rlim_max) + " (ulimit -n)";
        lim.rlim_cur = needed;
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0)
            return errnoText("cannot raise the open-file limit");
    }
    if (!options_.stateDir.empty())
        if (std::string e = prepareStateDir(); !e.empty())
            return e;

    played_.reserve(options_.count);
    for (std::uint32_t i = 0; i < options_.count; ++i) {
        const std::uint32_t address = options_.firstAddress + i;
        int lock = -1;
        if (std::string e = lockAddress(address, lock); !e.empty())
            return e;
        // A refused state file is not written over at start: it is replaced only
        // when a command changes the terminal, as every state file is.
        std::optional<TerminalState> state;
        bool saveNow = false;
        if (!options_.stateDir.empty()) {
            LoadResult loaded = loadStateFile(options_.stateDir, address);
            switch (loaded.kind) {
            case LoadResult::Loaded:
                state = std::move(loaded.state);
                break;
            case LoadResult::Missing:
                saveNow = true; // the new identity must survive a restart
                break;
            case LoadResult::Damaged:
            case LoadResult::Unreadable:
                std::fprintf(stderr,
                             "vyr_terminal: %s; the terminal at %s starts from factory defaults with a new "
                             "identity, and the file is left as it is until a command changes the terminal\n",
                             loaded.message.c_str(), dottedQuad(address).c_str());
                break;
            }
        }
        if (!state)
            state = factoryState(address, newIdentity());
        played_.push_back(Played{Terminal(std::move(*state), randomDiscoveryDelay,
                                          AnswerCache::Limits::forTerminals(options_.count)),
                                 -1, lock});
        played_.back().terminal.setFault(options_.fault);
        if (saveNow)
            if (std::string e = saveStateFile(options_.stateDir, played_.back().terminal.state()); !e.empty())
                return e;
    }

    if (!options_.passwordFile.empty()) {
        if (!lock::cryptoReady())
            return "the cryptography library (libsodium) cannot start";
        lock::SecretBuffer password;
        if (std::string e = readSecretLine(options_.passwordFile, "--password-file", lock::kMaxPasswordSize,
                                           password);
            !e.empty())
            return e;
        for (Played& p : played_) {
            const TerminalState& s = p.terminal.state();
            if (!locksAddress(options_, s.address))
                continue;
            const auto key = lock::passwordKey(password.view(), s.identity);
            if (!key)
                return "not enough memory for the password's key derivation";
            p.terminal.setLock(*key);
            if (!options_.stateDir.empty())
                if (std::string e = saveStateFile(options_.stateDir, s); !e.empty())
                    return e;
        }
    }

    if (std::string e = giveSetupCodes(); !e.empty())
        return e;

    std::string error;
    wildcard_ = udpSocket(INADDR_ANY, options_.port, error);
    if (wildcard_ < 0)
        return error;
    const int on = 1;
    ::setsockopt(wildcard_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    for (std::uint32_t i = 0; i < options_.count; ++i) {
        played_[i].socket = udpSocket(options_.firstAddress + i, options_.port, error);
        if (played_[i].socket < 0)
            return error;
    }
    return {};
}

namespace {

// A terminal's setup code kept beside its state: read, or made and written
// (created exclusively, never through a link, readable by the owner only).
std::string keptSetupCode(const std::string& dir, std::uint32_t address, lock::SecretBuffer& code, bool& made)
{
    const std::string path = dir + "/terminal-" + dottedQuad(address) + ".setup-code";
    made = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    if (errno != ENOENT)
        return errnoText(path);
    code = lock::newSetupCode();
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return errnoText("cannot make " + path);
    std::string line(code.view());
    line += '\n';
    const bool written = ::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    sodium_memzero(line.data(), line.size());
    const bool closed = ::close(out) == 0;
    if (!written || !closed) {
        ::unlink(path.c_str());
        return "cannot write " + path;
    }
    made = true;
    return {};
}

} // namespace

std::string TerminalHost::giveSetupCodes()
{
    if (!lock::cryptoReady())
        return "the cryptography library (libsodium) cannot start";
    lock::SecretBuffer shared;
    if (!options_.setupCodeFile.empty())
        if (std::string e = readSecretLine(options_.setupCodeFile, "--setup-code-file", lock::kMaxSetupCodeSize,
                                           shared);
            !e.empty())
            return e;
    for (Played& p : played_) {
        const std::uint32_t address = p.terminal.state().address;
        lock::SecretBuffer code;
        bool print = false;
        if (!shared.empty()) {
            code = lock::SecretBuffer(shared.view());
        } else if (!options_.stateDir.empty()) {
            if (std::string e = keptSetupCode(options_.stateDir, address, code, print); !e.empty())
                return e;
            if (!print) {
                const std::string path = options_.stateDir + "/terminal-" + dottedQuad(address) + ".setup-code";
                if (std::string e = readSecretLine(path, "setup code", lock::kMaxSetupCodeSize, code); !e.empty())
                    return e;
                print = true;
            }
        } else {
            code = lock::newSetupCode();
            print = true;
        }
        const auto normal = lock::normalSetupCode(code.view());
        if (!normal)
            return "the setup code of " + dottedQuad(address) + " has no character but dashes and spaces";
        p.terminal.setSetupKey(lock::setupKey(normal->view(), p.terminal.state().identity));
        // The label on the unit: whoever runs the terminals reads it at start.
        if (print)
            codesToPrint_.emplace_back(address, std::move(code));
    }
    return {};
}

void TerminalHost::printSetupCodes(std::FILE* out)
{
    for (const auto& [address, code] : codesToPrint_)
        std::fprintf(out, "vyr_terminal: setup code of %s: %.*s\n", dottedQuad(address).c_str(),
                     static_cast<int>(code.view().size()), code.view().data());
    std::fflush(out);
    codesToPrint_.clear(); // wiped as they go
}

void TerminalHost::send(std::size_t index, const Requester& to, const std::vector<std::uint8_t>& bytes)
{
    const sockaddr_in sa = socketAddress(to.address, to.port);
    // A full send queue or an unreachable requester loses this answer; the
    // requester retransmits, as it would after any loss.
    (void)::sendto(played_[index].socket, bytes.data(), bytes.size(), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
}

void TerminalHost::handle(std::size_t index, std::span<const std::uint8_t> datagram, const Requester& from,
                          Arrival arrival)
{
    Played& p = played_[index];
    const Clock::time_point now = Clock::now();
    Outcome out = p.terminal.onDatagram(datagram, from, arrival, now);
    if (out.stateChanged && !options_.stateDir.empty()) {
        if (std::string e = saveStateFile(options_.stateDir, p.terminal.state()); !e.empty())
            std::fprintf(stderr, "vyr_terminal: %s: state not saved: %s\n",
                         dottedQuad(p.terminal.state().address).c_str(), e.c_str());
    }
    if (!out.note.empty() && !options_.quiet && log_) {
        std::fprintf(log_, "%s: %s\n", dottedQuad(p.terminal.state().address).c_str(), out.note.c_str());
        std::fflush(log_);
    }
    if (out.answer.empty())
        return;
    if (out.delay <= Clock::duration::zero()) {
        send(index, from, out.answer);
        return;
    }
    if (timers_.size() >= kMostPendingAnswers)
        return;
    timers_.push_back(Pending{now + out.delay, index, from, out.txid});
    std::push_heap(timers_.begin(), timers_.end(), std::greater<>{});
}

void TerminalHost::receiveOn(std::size_t index)
{
    static std::vector<std::uint8_t> buffer(kReceiveBuffer);
    for (int n = 0; n < kBatch; ++n) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t got = ::recvfrom(played_[index].socket, buffer.data(), buffer.size(), MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got < 0)
            return; // EAGAIN: drained; other errors (ICMP reports) need no action
        if (static_cast<std::size_t>(got) > buffer.size())
            continue; // larger than any protocol datagram
        handle(index, std::span(buffer.data(), static_cast<std::size_t>(got)),
               Requester{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}, Arrival::OwnAddress);
    }
}

void TerminalHost::receiveBroadcast()
{
    static std::vector<std::uint8_t> buffer(kReceiveBuffer);
    const std::size_t batch =
        std::clamp<std::size_t>(kBroadcastWorkPerTurn / std::max<std::size_t>(played_.size(), 1), 1, kBatch);
    for (std::size_t n = 0; n < batch; ++n) {
        sockaddr_in from{};
        iovec iov{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(wildcard_, &msg, 0);
        if (got < 0)
            return;
        if (msg.msg_flags & MSG_TRUNC)
            continue;
        std::optional<std::uint32_t> destination;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                destination = ntohl(info.ipi_addr.s_addr);
            }
        if (!destination)
            continue;
        const Requester requester{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        const std::span datagram(buffer.data(), static_cast<std::size_t>(got));
        for (std::size_t i = 0; i < played_.size(); ++i)
            if (receivesBroadcast(played_[i].terminal.state().address, *destination))
                handle(i, datagram, requester, Arrival::Broadcast);
    }
}

void TerminalHost::sendDue()
{
    const Clock::time_point now = Clock::now();
    while (!timers_.empty() && timers_.front().due <= now) {
        std::pop_heap(timers_.begin(), timers_.end(), std::greater<>{});
        Pending p = std::move(timers_.back());
        timers_.pop_back();
        send(p.index, p.to, played_[p.index].terminal.deviceAnswer(p.txid));
    }
}

void TerminalHost::run(int stopFd)
{
    std::vector<pollfd> fds;
    fds.push_back({stopFd, POLLIN, 0});
    fds.push_back({wildcard_, POLLIN, 0});
    for (const Played& p : played_)
        fds.push_back({p.socket, POLLIN, 0});

    for (;;) {
        int timeout = -1;
        if (!timers_.empty()) {
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(timers_.front().due - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0) {
            if (fds[0].revents)
                return;
            if (fds[1].revents)
                receiveBroadcast();
            for (std::size_t i = 2; i < fds.size(); ++i)
                if (fds[i].revents)
                    receiveOn(i - 2);
        }
        sendDue();
    }
}

} // namespace vyr::terminal
