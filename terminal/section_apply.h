// What a terminal does with a CONFIG command's section bytes.
#pragma once

#include "terminal_state.h"

#include <cstdint>
#include <span>

namespace vyr::terminal {

// Applies one command to the state and returns the CONFIG_ACK status:
// wire::kStatusOk when applied, wire::kStatusMalformed (nothing changed) for a
// type that is no command or a section of the wrong size.
//  - The seven section types replace the matching DevInfo block byte for byte,
//    except Wi-Fi: the terminal keeps its own uiWifiExist (commands always carry
//    0), and in work mode 2 ("AP") the SSID, password, authentication, cipher and
//    DHCP of the command go to the access-point set, in every other mode to the
//    station set; the work mode itself is always taken.
//  - Sync Time keeps the text (up to its first zero byte).
//  - Reset All restores the factory parameters; identity, the Sync Time text and
//    the counters stay, and resetCount grows by one.
// Every applied command adds one to appliedCount.
std::int32_t applyConfig(TerminalState& state, std::int32_t cmdType, std::span<const std::uint8_t> section);

} // namespace vyr::terminal
