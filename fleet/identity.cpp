/*
 * Keeps settings copied between terminals from carrying over the values that tell terminals apart,
 * and words the outcome for the user. The user's list becomes a set of flags, and keepOwnIdentity
 * writes the terminal's own value back wherever a flag is off. The differences it returns feed
 * keptIdentityText, while takenIdentityText picks identity fields out of a wider change list. No
 * state is held between calls.
 */
#include "identity.h"

#include "targets.h"
#include "value_forms.h"

namespace vyr::fleet {

std::optional<IdentityFields> parseIdentityList(std::string_view text, std::string& bad)
{
    IdentityFields out;
    const bool known = eachListWord(
        text,
        [&](std::string_view word) {
            bool* field = word == "address"     ? &out.address
                          : word == "mac"       ? &out.mac
                          : word == "device-no" ? &out.deviceNo
                          : word == "plate"     ? &out.plate
                                                : nullptr;
            if (field)
                *field = true;
            return field != nullptr;
        },
        bad);
    // Flags set before a bad word are discarded with the whole list, so a typo never yields a
    // partial set.
    if (!known)
        return std::nullopt;
    return out;
}

std::string identityListText(const IdentityFields& f)
{
    std::string out;
    const auto add = [&](bool on, const char* name) {
        if (on)
            out += (out.empty() ? "" : ",") + std::string(name);
    };
    add(f.address, "address");
    add(f.mac, "mac");
    add(f.deviceNo, "device-no");
    add(f.plate, "plate");
    return out;
}

bool sameMac(std::string_view documentMac, std::string_view terminalMac)
{
    // Two missing MACs must not count as equal, or a document without one would pass as the
    // terminal's own.
    if (documentMac.empty() || terminalMac.empty())
        return false;
    const auto a = normalMac(documentMac);
    const auto b = normalMac(terminalMac);
    if (a && b)
        return *a == *b;
    // When either text has no normal form, only an exact match of the two counts.
    return documentMac == terminalMac;
}

namespace {

// These names must match the ones keepOwnIdentity records.
bool isIdentityField(const std::string& field)
{
    return field == "eth.ip" || field == "eth.mac" || field == "base.device_no" || field == "base.plate";
}

} // namespace

std::string keptIdentityText(const std::vector<FieldChange>& kept)
{
    std::string out;
    for (const FieldChange& k : kept)
        out += (out.empty() ? "kept its own " : ", ") + k.field + " " + k.before +
               " (the document's: " + k.after + ")";
    return out;
}

std::string takenIdentityText(const std::vector<FieldChange>& changes)
{
    std::string out;
    for (const FieldChange& c : changes)
        if (isIdentityField(c.field))
            out += (out.empty() ? "takes another terminal's " : ", ") + c.field + " " + c.after;
    return out;
}

std::vector<FieldChange> keepOwnIdentity(const TerminalValues& own, TerminalValues& values,
                                         IdentityFields take, SectionSet sending)
{
    std::vector<FieldChange> kept;
    auto& v = values.fields;
    const auto& o = own.fields;
    if (sending.has(Section::Base)) {
        if (!take.deviceNo && v.devNo != o.devNo) {
            kept.push_back({"base.device_no", o.devNo, v.devNo});
            v.devNo = o.devNo;
        }
        if (!take.plate && v.carPlate != o.carPlate) {
            kept.push_back({"base.plate", o.carPlate, v.carPlate});
            v.carPlate = o.carPlate;
        }
    }
    if (sending.has(Section::LocalEth)) {
        if (!take.address && v.localIp != o.localIp) {
            kept.push_back({"eth.ip", dottedQuad(o.localIp), dottedQuad(v.localIp)});
            v.localIp = o.localIp;
        }
        if (!take.mac && v.mac != o.mac) {
            kept.push_back({"eth.mac", o.mac, v.mac});
            v.mac = o.mac;
        }
    }
    return kept;
}

} // namespace vyr::fleet
