// The terminal's answers to custom command texts, in the VariCfgSec vocabulary.
#pragma once

#include "terminal_state.h"

#include <string>
#include <string_view>

namespace vyr::terminal {

// The device query the tool's console sends by default. It is not well-formed
// XML (stVersion is never closed), and the terminal takes it as it is.
inline constexpr std::string_view kDeviceQueryText =
    R"(<VariCfgSec Action="DEVICE_QUERY"><stVersion></VariCfgSec>)";

inline constexpr std::string_view kSoftwareVersion = "vyr_terminal 1.10";

// Attribute value escaping as the parameter document's printer does it:
// & < > " ' and bytes below 0x20 become references; other bytes are copied.
std::string xmlEscape(std::string_view raw);

// The reply to a custom request text. White space (blank, tab, CR, LF) around
// the request is ignored. Understood:
//  - the device query (exactly kDeviceQueryText, or with <stVersion/> closed):
//    a VariCfgSec document with the version, the last Sync Time text, the
//    terminal's counters and its parameters in the parameter document's sections;
//  - <VariCfgSec Action="ECHO_SIZE" n="N"/> with 0 <= N <= 20480 (decimal, no
//    sign): exactly N bytes of the letters A-Z repeated, for testing long replies.
// Anything else gets a VariCfgSec error document that says what is understood.
// The reply is always sent with status 0, so the operator's console shows it.
std::string customReplyText(const TerminalState& state, std::string_view request);

// The device query reply on its own.
std::string deviceQueryReply(const TerminalState& state);

} // namespace vyr::terminal
