// The seven parameter sections as the fleet handles them: their names on the
// command line and in the history, the fields of each section's command, and
// the comparison of a command with what a terminal's record holds.
#pragma once

#include "korv_sdk.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::fleet {

enum class Section { Base, Cms, LocalEth, NetMode, Wifi, Mobile, Osd };

// In the order the parameter document holds them.
inline constexpr Section kAllSections[] = {Section::Base,    Section::Cms,  Section::LocalEth,
                                           Section::NetMode, Section::Wifi, Section::Mobile,
                                           Section::Osd};

// A set of sections, one bit each.
class SectionSet {
public:
    SectionSet() = default;
    static SectionSet all();
    void add(Section s) { bits_ |= bit(s); }
    void remove(Section s) { bits_ &= ~bit(s); }
    bool has(Section s) const { return (bits_ & bit(s)) != 0; }
    bool empty() const { return bits_ == 0; }
    SectionSet operator&(SectionSet o) const { return SectionSet(bits_ & o.bits_); }
    friend bool operator==(SectionSet, SectionSet) = default;
    std::vector<Section> list() const; // in document order

private:
    explicit SectionSet(unsigned bits) : bits_(bits) {}
    static unsigned bit(Section s) { return 1u << static_cast<unsigned>(s); }
    unsigned bits_ = 0;
};

// "base", "cms", "eth", "netmode", "wifi", "mobile", "osd".
const char* sectionName(Section s);
std::optional<Section> sectionFromName(std::string_view name);
ConfigCmdType commandTypeOf(Section s);

// Hands each word of a comma-separated list to `take` in order; stops at the
// first word `take` refuses, names it in `bad` and gives false.
bool eachListWord(std::string_view text, const std::function<bool(std::string_view)>& take, std::string& bad);

// A comma-separated list of section names ("cms,wifi"); nullopt, with the
// offending word in `bad`, when a name is unknown.
std::optional<SectionSet> parseSectionList(std::string_view text, std::string& bad);

// One section command's bytes, exactly as handed to KORVEXSDK_ConfigDevice.
struct SectionCommand {
    Section section = Section::Base;
    std::vector<std::uint8_t> payload;
};

// A field that differs: "cms.port" from before to after. Secret fields (the
// Wi-Fi and dial-up passwords) carry the mask instead of either value, so a
// change can be shown and recorded without the secret.
struct FieldChange {
    std::string field;
    std::string before;
    std::string after;
    bool secret = false;
    friend bool operator==(const FieldChange&, const FieldChange&) = default;
};

inline constexpr char kSecretMask[] = "******";

// The fields of `command` whose values differ from what `record` holds for that
// section. Texts compare up to their first zero byte; list codes and switches
// compare as numbers. For Wi-Fi the record's set that the command's work mode
// addresses is compared (the access-point set in mode 2), and the terminal's
// own Wi-Fi presence is no field. Empty: the terminal already holds the command.
std::vector<FieldChange> differences(const DevInfo& record, const SectionCommand& command);

// Every field of the command with its value, secrets masked: what was sent,
// for the history and for a dry run's listing.
std::vector<std::pair<std::string, std::string>> fieldValues(const SectionCommand& command);

// Every field of every section as the record holds it, in document order
// ("base.device_no" ...), the Wi-Fi set being the one its work mode uses, and
// "wifi.present". Passwords masked unless `showSecrets`.
std::vector<std::pair<std::string, std::string>> recordFields(const DevInfo& record, bool showSecrets);

} // namespace vyr::fleet
