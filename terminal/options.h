// vyr_terminal's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::terminal {

inline constexpr std::uint32_t kMaxCount = 4096;

// A fault the played terminals show on purpose, for tests and training: how a
// tool reacts to a terminal that does not do what it acknowledged.
enum class PlayedFault {
    None,
    Refuse,        // every CONFIG is answered "not applied" and changes nothing
    CmsPortPlusOne // a CMS command is acknowledged but its port is kept one higher
};

struct Options {
    std::uint32_t firstAddress = 0; // host order
    std::uint32_t count = 1;
    std::uint16_t port = 0;
    std::string stateDir; // empty: nothing kept across restarts
    PlayedFault fault = PlayedFault::None;
    // The administrator password's file (its first line); empty: no terminal is
    // locked at start (a state file may still hold a lock).
    std::string passwordFile;
    // The played addresses the password file locks; empty: every one.
    std::vector<std::uint32_t> lockAddresses;
    // The setup code's file (its first line), the code of every played
    // terminal; empty: each terminal's own, kept beside its state (or made
    // anew at each start without --state-dir).
    std::string setupCodeFile;
    bool quiet = false;
    bool help = false;
};

struct ParseResult {
    Options options;
    std::string error; // empty on success; otherwise one line saying what is wrong
};

ParseResult parseOptions(const std::vector<std::string>& args);

// Whether the terminal at `address` is one the password file locks.
bool locksAddress(const Options& options, std::uint32_t address);

// The --help text.
std::string helpText();

} // namespace vyr::terminal
