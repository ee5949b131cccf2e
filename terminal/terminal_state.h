// One played terminal's record: what it reports, what it remembers, and the
// factory defaults it returns to on Reset All.
#pragma once

#include "lock_crypto.h"
#include "wire.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vyr::terminal {

struct TerminalState {
    std::uint32_t address = 0;      // the played IPv4 address, host order
    wire::Identity identity{};      // made at first start, never changed by a command
    DevInfo info{};                 // iNo stays 0: numbers are the workstation's handles
    std::string lastSyncTime;       // the text of the last Sync Time, at most 127 bytes
    std::uint32_t resetCount = 0;   // Reset All commands applied since first start
    std::uint32_t appliedCount = 0; // every command applied since first start
    // Locked: an administrator password is set. Only the key derived from it
    // is kept (lock::passwordKey), never the password. Reset All leaves both.
    bool locked = false;
    lock::Key verifier;
    // The key of its setup code (lock::setupKey), the label printed on the
    // unit: an open terminal takes its first password in a session opened
    // with it. Kept beside the state file, not in it; none for a terminal
    // played without one.
    std::optional<lock::Key> setupKey;
};

bool operator==(const TerminalState& a, const TerminalState& b);

// The parameters a terminal leaves the factory with. They follow from its
// address, so every played terminal differs (device number, plate, MAC, SSIDs)
// and a reset brings back the same values each time.
DevInfo factoryParameters(std::uint32_t address);

// A fresh terminal: factory parameters, the given identity, no history.
TerminalState factoryState(std::uint32_t address, const wire::Identity& identity);

// 16 bytes from the system's random source.
wire::Identity newIdentity();

} // namespace vyr::terminal
