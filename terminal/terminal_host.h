// The sockets and the event loop around the played terminals: one socket per
// played address, one shared socket on 0.0.0.0 for broadcast discovery, a
// timer queue for delayed discovery answers, and the state files.
#pragma once

#include "address_lock.h"
#include "options.h"
#include "terminal.h"
#include "udp_socket.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vyr::terminal {

class TerminalHost {
public:
    TerminalHost(Options options, std::FILE* log);
    ~TerminalHost();
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // Loads or makes every terminal's state and binds its sockets. Returns an
    // empty text on success, otherwise what stands in the way. Messages about
    // refused state files go to stderr; the terminal then starts from defaults.
    std::string open();

    // Prints the setup codes made at open() ("setup code of A: ..."), after
    // the ready line, and forgets them.
    void printSetupCodes(std::FILE* out);

    // Runs until `stop` becomes readable (the stop signal's wait handle).
    void run(platform::SocketHandle stop);

private:
    struct Played {
        Terminal terminal;
        platform::SocketHandle socket = platform::kNoSocket;
        platform::NamedLock lock;
    };
    // A delayed discovery answer: made when it goes out, so a broadcast to
    // thousands of played terminals does not hold thousands of records.
    struct Pending {
        Clock::time_point due;
        std::size_t index;
        Requester to;
        std::uint32_t txid;
        bool operator>(const Pending& o) const { return due > o.due; }
    };

    std::string prepareStateDir();
    // The first line of a secret's file (its option's name in messages), in wiped memory.
    static std::string readSecretLine(const std::string& path, const char* option, std::size_t most,
                                      lock::SecretBuffer& secret);
    // Each played terminal's setup code, taken from its file or made; the
    // codes made are printed.
    std::string giveSetupCodes();
    std::string lockAddress(std::uint32_t address, platform::NamedLock& lock);
    void receiveOn(std::size_t index);
    void receiveBroadcast();
    void handle(std::size_t index, std::span<const std::uint8_t> datagram, const Requester& from,
                Arrival arrival);
    void send(std::size_t index, const Requester& to, const std::vector<std::uint8_t>& bytes);
    void sendDue();

    Options options_;
    std::FILE* log_;
    std::vector<Played> played_;
    platform::SocketHandle wildcard_ = platform::kNoSocket;
    std::vector<Pending> timers_; // a min-heap by due time
    std::vector<std::pair<std::uint32_t, lock::SecretBuffer>> codesToPrint_;
};

} // namespace vyr::terminal
