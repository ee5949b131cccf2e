#include "terminal_host.h"

#include "state_file.h"
#include "value_forms.h"

#include "files.h"
#include "open_file_limit.h"

#include <sodium.h>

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

sockaddr_in socketAddress(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

platform::SocketHandle udpSocket(std::uint32_t address, std::uint16_t port, std::string& error)
{
    const platform::SocketHandle socket = platform::openUdpSocket(error);
    if (socket == platform::kNoSocket)
        return socket;
    // Every socket on the port carries SO_REUSEADDR, so the shared discovery
    // sockets of several instances and each instance's own addresses coexist.
    platform::setSocketOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
    if (!platform::bindSocket(socket, address, port, error)) {
        platform::closeSocket(socket);
        return platform::kNoSocket;
    }
    return socket;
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
    for (const Played& p : played_)
        platform::closeSocket(p.socket);
    platform::closeSocket(wildcard_);
}

std::string TerminalHost::prepareStateDir()
{
    const std::string& dir = options_.stateDir;
    if (!platform::makeDirectories(dir))
        return "--state-dir " + dir + ": " + platform::lastFileError();
    return {};
}

// Two instances must not play the same address: with SO_REUSEADDR the second
// bind would succeed and the two would steal each other's requests. A lock
// named after the address and port, which vanishes with the process, says
// which instance plays it.
std::string TerminalHost::lockAddress(std::uint32_t address, platform::NamedLock& lock)
{
    const std::string where = dottedQuad(address) + ":" + std::to_string(options_.port);
    std::string error;
    switch (lock.take("vyr_terminal " + where, error)) {
    case platform::NamedLock::Result::Taken:
        return {};
    case platform::NamedLock::Result::HeldElsewhere:
        return where + " is already played by another vyr_terminal";
    case platform::NamedLock::Result::Failed:
        break;
    }
    return "cannot lock " + dottedQuad(address) + ": " + error;
}

std::string TerminalHost::readSecretLine(const std::string& path, const char* option, std::size_t most,
                                         lock::SecretBuffer& secret)
{
    // Only the first line counts; lines after it may hold a note.
    platform::FileBytes file = platform::readFile(path, 65536);
    if (file.status == platform::FileBytes::Missing || file.status == platform::FileBytes::Failed)
        return std::string(option) + " " + file.error;
    if (file.status == platform::FileBytes::TooLarge)
        return std::string(option) + " " + path + ": not a regular file of at most 64 KiB";
    static_assert(lock::kMaxSetupCodeSize <= lock::kMaxPasswordSize);
    const char* buffer = file.bytes.data();
    const std::size_t got = file.bytes.size();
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
    if (!file.bytes.empty())
        sodium_memzero(file.bytes.data(), file.bytes.size());
    return error;
}

std::string TerminalHost::open()
{
    // Two descriptors per terminal (socket and lock) and a few more.
    if (std::string e = platform::ensureOpenFiles(2 * std::size_t{options_.count} + 64); !e.empty())
        return std::to_string(options_.count) + " terminals: " + e;
    if (!options_.stateDir.empty())
        if (std::string e = prepareStateDir(); !e.empty())
            return e;

    played_.reserve(options_.count);
    for (std::uint32_t i = 0; i < options_.count; ++i) {
        const std::uint32_t address = options_.firstAddress + i;
        platform::NamedLock lock;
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
                                 platform::kNoSocket, std::move(lock)});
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
    if (wildcard_ == platform::kNoSocket)
        return error;
    platform::askForDestination(wildcard_);
    for (std::uint32_t i = 0; i < options_.count; ++i) {
        played_[i].socket = udpSocket(options_.firstAddress + i, options_.port, error);
        if (played_[i].socket == platform::kNoSocket)
            return error;
    }
    return {};
}

namespace {

// A terminal's setup code kept beside its state: left as it is when there is
// one, else made and written (owner-only, through a new file that never
// follows a link planted at its name).
std::string keptSetupCode(const std::string& dir, std::uint32_t address, lock::SecretBuffer& code, bool& made)
{
    const std::string path = dir + "/terminal-" + dottedQuad(address) + ".setup-code";
    made = false;
    platform::FileBytes existing = platform::readFile(path, 65536);
    if (!existing.bytes.empty())
        sodium_memzero(existing.bytes.data(), existing.bytes.size());
    if (existing.status == platform::FileBytes::Failed)
        return path + ": " + existing.error;
    if (existing.status != platform::FileBytes::Missing)
        return {};
    code = lock::newSetupCode();
    std::string line(code.view());
    line += '\n';
    const std::string error = platform::replaceFile(
        path, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    sodium_memzero(line.data(), line.size());
    if (!error.empty())
        return "cannot make " + path + ": " + error;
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
    (void)platform::sendDatagram(played_[index].socket, sa, bytes);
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
        const auto got = platform::receiveDatagram(played_[index].socket, buffer);
        if (!got)
            return; // drained; errors (ICMP reports) need no action
        if (got->size > buffer.size())
            continue; // larger than any protocol datagram
        handle(index, std::span(buffer.data(), got->size),
               Requester{ntohl(got->from.sin_addr.s_addr), ntohs(got->from.sin_port)}, Arrival::OwnAddress);
    }
}

void TerminalHost::receiveBroadcast()
{
    static std::vector<std::uint8_t> buffer(kReceiveBuffer);
    const std::size_t batch =
        std::clamp<std::size_t>(kBroadcastWorkPerTurn / std::max<std::size_t>(played_.size(), 1), 1, kBatch);
    for (std::size_t n = 0; n < batch; ++n) {
        const auto got = platform::receiveDatagram(wildcard_, buffer);
        if (!got)
            return;
        if (got->size > buffer.size() || !got->destination)
            continue;
        const std::optional<std::uint32_t> destination = got->destination;
        const sockaddr_in& from = got->from;
        const Requester requester{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        const std::span datagram(buffer.data(), got->size);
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

void TerminalHost::run(platform::SocketHandle stop)
{
    std::vector<pollfd> fds;
    fds.push_back({stop, POLLIN, 0});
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
        const int ready = platform::pollSockets(fds.data(), fds.size(), timeout);
        if (ready < 0)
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
