/*
 * Describes the payload of each configuration command as a table of named fields, and uses the
 * tables to show, mask and compare settings as text. A device record is first copied into the
 * command's layout by recordView(), so valueAt() can read record and command alike by offset.
 * differences() sets the two side by side, fieldValues() lists a command and recordFields() a
 * whole record, with names of the form "section.field". The remaining functions convert between
 * sections, their names, command types and comma-separated lists.
 */
#include "sections.h"

#include "field_text.h"
#include "wifi_set.h"

#include <cstddef>
#include <cstring>

namespace vyr::fleet {

namespace {

// Selects how valueAt() reads a field: a text of a given width, or an integer of this size and
// signedness.
enum class Kind { Text, I32, U8, U16 };

struct Field {
    const char* name;
    Kind kind;
    std::size_t offset; // in the command's payload
    std::size_t width;  // texts only
    bool secret;
};

// Offset and width come from the struct itself, so the tables follow a change of its layout. The
// kind given to NUM is written by hand and has to match the member's type.
#define TEXT(T, f, name)                                                                                     \
    {                                                                                                        \
        name, Kind::Text, offsetof(T, f), sizeof(T::f), false                                                \
    }
#define SECRET(T, f, name)                                                                                   \
    {                                                                                                        \
        name, Kind::Text, offsetof(T, f), sizeof(T::f), true                                                 \
    }
#define NUM(T, f, kind, name)                                                                                \
    {                                                                                                        \
        name, kind, offsetof(T, f), 0, false                                                                 \
    }

// The order of the rows is the order in which fields are listed and differences reported. A member
// without a row is neither shown nor compared.
const Field kBase[] = {
    TEXT(BaseInfoParam, szDeviceNo, "device_no"),
    NUM(BaseInfoParam, iTimeZone, Kind::I32, "time_zone"),
    TEXT(BaseInfoParam, szLicensePlate, "plate"),
};
const Field kCms[] = {
    NUM(CmsParam, iAddressType, Kind::I32, "address_type"),
    TEXT(CmsParam, szIp, "ip"),
    TEXT(CmsParam, szDomain, "domain"),
    NUM(CmsParam, usPort, Kind::U16, "port"),
};
const Field kLocalEth[] = {
    NUM(LocalEthParam, ucDhcpEnable, Kind::U8, "dhcp"),
    TEXT(LocalEthParam, szLocalIp, "ip"),
    TEXT(LocalEthParam, szNetMask, "mask"),
    TEXT(LocalEthParam, szGateWay, "gateway"),
    TEXT(LocalEthParam, szMac, "mac"),
};
const Field kNetMode[] = {
    NUM(NetModeParam, ucNetType, Kind::U8, "mode"),
    NUM(NetModeParam, ucEnableHR808, Kind::U8, "enable808"),
};
const Field kWifi[] = {
    NUM(WifiParam, ucWorkMode, Kind::U8, "work_mode"),
    NUM(WifiParam, ucAuthMode, Kind::U8, "auth_mode"),
    NUM(WifiParam, ucCryptType, Kind::U8, "cipher"),
    NUM(WifiParam, ucDhcpEnable, Kind::U8, "dhcp"),
    TEXT(WifiParam, szSsid, "ssid"),
    SECRET(WifiParam, szPasswd, "password"),
};
const Field kMobile[] = {
    NUM(MobileNetParam, ucMobileNetType, Kind::U8, "net_type"),
    TEXT(MobileNetParam, szApn, "apn"),
    TEXT(MobileNetParam, szPhoneNo, "phone_no"),
    TEXT(MobileNetParam, szUserName, "user"),
    SECRET(MobileNetParam, szUserPasswd, "password"),
};
const Field kOsd[] = {
    NUM(OsdParam, ucDeviceNoEnable, Kind::U8, "device_no"),
    NUM(OsdParam, ucChnNameEnable, Kind::U8, "channel_name"),
    NUM(OsdParam, ucTimeEnable, Kind::U8, "time"),
    NUM(OsdParam, ucGpsEnable, Kind::U8, "gps"),
    NUM(OsdParam, ucLPlateEnable, Kind::U8, "plate"),
};

#undef TEXT
#undef SECRET
#undef NUM

// The spans refer to constant arrays that last as long as the program, so callers may keep them.
std::span<const Field> fieldsOf(Section s)
{
    switch (s) {
    case Section::Base:
        return kBase;
    case Section::Cms:
        return kCms;
    case Section::LocalEth:
        return kLocalEth;
    case Section::NetMode:
        return kNetMode;
    case Section::Wifi:
        return kWifi;
    case Section::Mobile:
        return kMobile;
    case Section::Osd:
        return kOsd;
    }
    return {};
}

// `block` has to hold the section's whole command struct, because the offset is applied without a
// length to check it against.
std::string valueAt(const std::uint8_t* block, const Field& f)
{
    const std::uint8_t* p = block + f.offset;
    switch (f.kind) {
    case Kind::Text:
        return readFieldText(reinterpret_cast<const char*>(p), f.width);
    case Kind::I32: {
        // Copied out because a byte buffer need not be aligned for the type. The bytes are taken
        // in the host's order: 0x50 0x00 as a U16 is 80 on a little-endian machine.
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        return std::to_string(v);
    }
    case Kind::U16: {
        std::uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return std::to_string(v);
    }
    case Kind::U8:
        // The byte is promoted to int, so 1 prints as "1" and not as a control character.
        return std::to_string(*p);
    }
    return {};
}

// Copies the object representation, padding included, so T has to be a plain struct without
// pointers or resources of its own.
template <class T> std::vector<std::uint8_t> bytesOf(const T& block)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&block);
    return std::vector<std::uint8_t>(p, p + sizeof block);
}

// What the record holds for a section, in the command's layout. For Wi-Fi the
// set that `workMode` addresses.
std::vector<std::uint8_t> recordView(const DevInfo& r, Section s, int workMode)
{
    switch (s) {
    case Section::Base:
        return bytesOf(r.stBase);
    case Section::Cms:
        return bytesOf(r.stCms);
    case Section::LocalEth:
        return bytesOf(r.stLocalEth);
    case Section::NetMode:
        return bytesOf(r.stNetMode);
    case Section::Mobile:
        return bytesOf(r.stMobileNet);
    case Section::Osd:
        return bytesOf(r.stOsd);
    case Section::Wifi: {
        // The record keeps its Wi-Fi settings in another form than the command, so a WifiParam is
        // put together from the chosen set.
        const WifiSet set = wifiSetFor(r, workMode);
        WifiParam w{};
        // Taken from the record, not from `workMode`. If the record says 0 and a command says 1,
        // differences() thus reports the mode as changed, while the other fields are compared with
        // the set for mode 1.
        w.ucWorkMode = r.stWifi.ucWorkMode;
        w.ucAuthMode = set.authMode;
        w.ucCryptType = set.cryptType;
        w.ucDhcpEnable = set.dhcpEnable;
        putFieldText(w.szSsid, set.ssid);
        putFieldText(w.szPasswd, set.passwd);
        return bytesOf(w);
    }
    }
    return {};
}

} // namespace

SectionSet SectionSet::all()
{
    SectionSet s;
    for (Section x : kAllSections)
        s.add(x);
    return s;
}

// The result follows kAllSections, not the order in which sections were added.
std::vector<Section> SectionSet::list() const
{
    std::vector<Section> out;
    for (Section x : kAllSections)
        if (has(x))
            out.push_back(x);
    return out;
}

// These names serve as input words for sectionFromName() and as prefixes of field names, so
// changing one changes both.
const char* sectionName(Section s)
{
    switch (s) {
    case Section::Base:
        return "base";
    case Section::Cms:
        return "cms";
    case Section::LocalEth:
        return "eth";
    case Section::NetMode:
        return "netmode";
    case Section::Wifi:
        return "wifi";
    case Section::Mobile:
        return "mobile";
    case Section::Osd:
        return "osd";
    }
    return "?";
}

// The match is exact: case counts and blanks are not trimmed.
std::optional<Section> sectionFromName(std::string_view name)
{
    for (Section s : kAllSections)
        if (name == sectionName(s))
            return s;
    return std::nullopt;
}

ConfigCmdType commandTypeOf(Section s)
{
    switch (s) {
    case Section::Base:
        return CFG_BASE_INFO;
    case Section::Cms:
        return CFG_CMS;
    case Section::LocalEth:
        return CFG_LOCAL_ETH0;
    case Section::NetMode:
        return CFG_NET_MODE;
    case Section::Wifi:
        return CFG_WIFI;
    case Section::Mobile:
        return CFG_MOBILE_NET;
    case Section::Osd:
        return CFG_OSD;
    }
    return CFG_OSD;
}

// Hands each word between commas to `take` and stops at the first one it refuses, leaving that
// word in `bad`. Empty words are passed on too: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty word.
bool eachListWord(std::string_view text, const std::function<bool(std::string_view)>& take, std::string& bad)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view word =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!take(word)) {
            bad = std::string(word);
            return false;
        }
        if (comma == std::string_view::npos)
            return true;
        // After a trailing comma this equals the text's size, where substr still yields an empty
        // word; "a," therefore ends with "".
        start = comma + 1;
    }
}

// One unknown word discards the whole list. An empty text is refused as well, since no section has
// an empty name.
std::optional<SectionSet> parseSectionList(std::string_view text, std::string& bad)
{
    SectionSet set;
    const bool known = eachListWord(
        text,
        [&](std::string_view word) {
            const auto s = sectionFromName(word);
            if (s)
                set.add(*s);
            return s.has_value();
        },
        bad);
    if (!known)
        return std::nullopt;
    return set;
}

std::vector<FieldChange> differences(const DevInfo& record, const SectionCommand& command)
{
    std::vector<FieldChange> out;
    // The Wi-Fi mode is read only from a payload of the right size. Otherwise -1 stays, and for a
    // Wi-Fi command the size check below then ends the comparison.
    int workMode = -1;
    if (command.section == Section::Wifi && command.payload.size() == sizeof(WifiParam))
        workMode = command.payload[offsetof(WifiParam, ucWorkMode)];
    const std::vector<std::uint8_t> now = recordView(record, command.section, workMode);
    // An empty result therefore means either that nothing differs or that the payload does not
    // have the section's size.
    if (now.size() != command.payload.size())
        return out;
    const std::string prefix = std::string(sectionName(command.section)) + ".";
    for (const Field& f : fieldsOf(command.section)) {
        const std::string before = valueAt(now.data(), f);
        const std::string after = valueAt(command.payload.data(), f);
        if (before == after)
            continue;
        // The real values have been compared by now, so a changed password is reported, but with
        // the mask on both sides. A port going from 80 to 8080 gives "cms.port", "80", "8080".
        if (f.secret)
            out.push_back({prefix + f.name, kSecretMask, kSecretMask, true});
        else
            out.push_back({prefix + f.name, before, after, false});
    }
    return out;
}

// Secrets are masked here without exception; only recordFields() can show them. A command without
// a payload gives no pairs.
std::vector<std::pair<std::string, std::string>> fieldValues(const SectionCommand& command)
{
    std::vector<std::pair<std::string, std::string>> out;
    const std::string prefix = std::string(sectionName(command.section)) + ".";
    const auto fields = fieldsOf(command.section);
    if (command.payload.empty())
        return out;
    for (const Field& f : fields)
        out.emplace_back(prefix + f.name,
                         f.secret ? std::string(kSecretMask) : valueAt(command.payload.data(), f));
    return out;
}

std::vector<std::pair<std::string, std::string>> recordFields(const DevInfo& record, bool showSecrets)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (Section s : kAllSections) {
        // With the record's own mode, the Wi-Fi fields shown are those of the set it currently
        // uses.
        const std::vector<std::uint8_t> view = recordView(record, s, record.stWifi.ucWorkMode);
        const std::string prefix = std::string(sectionName(s)) + ".";
        for (const Field& f : fieldsOf(s))
            out.emplace_back(prefix + f.name,
                             f.secret && !showSecrets ? std::string(kSecretMask) : valueAt(view.data(), f));
        // Whether Wi-Fi is present has no row in kWifi, so it is added by hand after that
        // section's fields. Any nonzero value becomes "1".
        if (s == Section::Wifi)
            out.emplace_back("wifi.present", record.stWifi.uiWifiExist != 0 ? "1" : "0");
    }
    return out;
}

} // namespace vyr::fleet
