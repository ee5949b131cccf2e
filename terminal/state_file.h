// A played terminal's state on disk: one file per terminal, replaced
// atomically, so a kill at any moment leaves the old or the new state.
//
// The file is 868 bytes, little-endian: "VYRTERM" and a zero byte, format 1
// (uint32), the address (uint32, host value), the identity (16), the DevInfo
// record (696), resetCount and appliedCount (uint32 each), the last Sync Time
// text (128, zero-filled), and a CRC-32 (IEEE) of everything before it.
//
// A locked terminal's file is format 2, 904 bytes: the same fields up to the
// Sync Time text, then the lock (uint32: 1, the only value format 2 takes) and
// the 32-byte key derived from the administrator password, then the CRC-32.
// An open terminal's file stays format 1, so older programs still read it.
#pragma once

#include "terminal_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vyr::terminal {

inline constexpr std::size_t kStateFileSize = 868;
inline constexpr std::size_t kLockedStateFileSize = 904;

// "terminal-127.0.1.1.state"
std::string stateFileName(std::uint32_t address);

std::vector<std::uint8_t> serializeState(const TerminalState& state);

// The state in the bytes, or nullopt with `why` set when they are not a state
// file of either format for `address` (wrong size for its format, magic,
// format, address, checksum, or a lock field other than 1).
std::optional<TerminalState> parseState(std::span<const std::uint8_t> bytes, std::uint32_t address,
                                        std::string& why);

struct LoadResult {
    enum Kind { Loaded, Missing, Damaged, Unreadable } kind = Missing;
    std::optional<TerminalState> state; // set when Loaded
    std::string message;                // why, for Damaged and Unreadable
};

LoadResult loadStateFile(const std::string& dir, std::uint32_t address);

// Writes a temporary file in `dir`, flushes it to disk, renames it over the
// terminal's file and flushes the directory. Returns an empty text on success,
// otherwise what failed: the old file is then untouched, except when only the
// directory flush failed (the new file is in place but may not survive a crash).
std::string saveStateFile(const std::string& dir, const TerminalState& state);

} // namespace vyr::terminal
