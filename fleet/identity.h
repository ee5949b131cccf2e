// A terminal's identity: the fields no two terminals on one depot LAN or at
// one CMS may share (its Ethernet address and MAC, its device number and
// plate). An apply never gives a terminal another terminal's identity: a
// document exported from terminal A and applied to terminal B leaves B its
// own, whatever the number of targets. It takes the document's identity only
//   - when the document is the terminal's own (its MAC is the terminal's):
//     restoring a terminal from its own export, or
//   - field by field when the user names exactly those fields for one
//     terminal (vyrctl apply --take-identity).
// An inventory's device number and plate are the terminal's own values and
// are applied as before. Mask, gateway and every other field of the document
// are applied as they stand.
#pragma once

#include "sections.h"
#include "terminal_values.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::fleet {

struct IdentityFields {
    bool address = false;  // local Ethernet address (eth.ip)
    bool mac = false;      // eth.mac
    bool deviceNo = false; // base.device_no
    bool plate = false;    // base.plate
    bool any() const { return address || mac || deviceNo || plate; }
    static IdentityFields all() { return {true, true, true, true}; }
    friend bool operator==(const IdentityFields&, const IdentityFields&) = default;
};

// "address", "mac", "device-no", "plate", comma-separated; nullopt with the
// offending word in `bad` when a name is unknown or the list is empty.
std::optional<IdentityFields> parseIdentityList(std::string_view text, std::string& bad);
// The names of the fields, as the list above spells them ("address,mac").
std::string identityListText(const IdentityFields& fields);

// Whether a document MAC names this terminal's MAC (either form of writing it).
bool sameMac(std::string_view documentMac, std::string_view terminalMac);

// Puts the terminal's own identity (from `own`, its record's values) back into
// `values` (the document loaded over the record) for every identity field not
// in `take`, for the sections in `sending`. Returns the fields kept that way
// where the document holds another value: before = the terminal's own,
// after = the document's.
std::vector<FieldChange> keepOwnIdentity(const TerminalValues& own, TerminalValues& values,
                                         IdentityFields take, SectionSet sending);

// "kept its own eth.ip 127.0.1.2 (the document's: 127.0.1.1), ..."; empty
// when nothing was kept.
std::string keptIdentityText(const std::vector<FieldChange>& kept);
// "takes another terminal's eth.mac 02:..:01, ..." for the identity fields
// among `changes`; empty when there are none.
std::string takenIdentityText(const std::vector<FieldChange>& changes);

} // namespace vyr::fleet
