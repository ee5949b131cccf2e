/*
 * Turns the text of a parameter document into calls on an ImportTarget. importDocument builds a
 * ParsedDocument, which cuts the text at its first zero byte, picks an encoding, runs the safety
 * check and only then lets TinyXML build the tree. The root's child elements are then taken one by
 * one: sectionNamed maps the element name to a Section, and importSection hands the element to the
 * matching reader. The readers share the small attribute converters at the top and keep nothing
 * from one element to the next, so a setting the document leaves out causes no call and the target
 * keeps what it had.
 */
#include "document_reader.h"

#include "value_forms.h"
#include "vari_cfg_names.h"

#include <cstring>
#include <string>

namespace vyr::paramfile {
namespace {

namespace n = names;

bool is(const TiXmlAttribute& attribute, const char* name)
{
    return std::strcmp(attribute.Name(), name) == 0;
}

// Values stop at an embedded zero byte (one that "&#x0;" decoded into), as the
// C text of the value does.
std::string text(const TiXmlAttribute& attribute)
{
    return attribute.Value();
}
int number(const TiXmlAttribute& attribute)
{
    return parseDecimal(attribute.Value());
}
// Zero and negative numbers both untick a box; 1, 2 or anything higher ticks it.
bool flag(const TiXmlAttribute& attribute)
{
    return number(attribute) > 0;
}
std::uint32_t address(const TiXmlAttribute& attribute)
{
    return hostAddressFromText(attribute.Value());
}

// The 16-bit port field keeps the number's low 16 bits: 40000 reads as -25536, 70000 as 4464.
std::int16_t port(const TiXmlAttribute& attribute)
{
    // Going through unsigned types makes the cut a plain modulo 65536: 70000 is 0x11170, its low
    // half 0x1170 is 4464. From 32768 up the top bit is set, hence the negative result.
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(number(attribute))));
}

// Calls `apply` once per attribute, in document order. A `return` inside a reader's lambda ends
// the handling of that one attribute, not the walk.
template <class Apply> void forEachAttribute(const TiXmlElement& section, Apply apply)
{
    for (const TiXmlAttribute* a = section.FirstAttribute(); a; a = a->Next())
        apply(*a);
}

} // namespace

Section sectionNamed(const char* name)
{
    struct Entry {
        const char* name;
        Section section;
    };
    // A section needs a row here to reach its reader. An enumerator without one is never returned,
    // and its element ends up as Other and is skipped.
    static constexpr Entry kOrder[] = {
        {n::kBaseInfo, Section::BaseInfo},
        {n::kCarInfo, Section::CarInfo},
        {n::kUserSec, Section::UserSec},
        {n::kNetWorkMode, Section::NetWorkMode},
        {n::kLocalEth0, Section::LocalEth0},
        {n::kPtt, Section::Ptt},
        {n::kCms, Section::Cms},
        {n::kTtCms, Section::TtCms},
        {n::kPttDcn, Section::PttDcn},
        {n::kMobileGNet, Section::MobileGNet},
        {n::kWifi, Section::Wifi},
        {n::kMainStream, Section::MainStream},
        {n::kSubStream, Section::SubStream},
        {n::kOsd, Section::Osd},
    };
    for (const Entry& e : kOrder)
        if (std::strcmp(name, e.name) == 0)
            return e.section;
    return Section::Other;
}

// The lead byte fixes how many bytes follow and which range the first of them may have; the
// remaining ones take the full 0x80 to 0xBF. Empty text counts as valid.
bool isValidUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;
        int more;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            // Reached by stray continuation bytes (0x80 to 0xBF), by 0xC0 and 0xC1, which could
            // only start overlong forms, and by 0xF5 and above.
            return false;
        }
        // The length test must come first, as it keeps `*p` inside the text. For a text ending in
        // E2 82, `more` is 2 but one byte is left, so it is refused without reading on.
        if (end - p < more || *p < low || *p > high)
            return false;
        // Steps past the continuation byte just checked. After a two-byte lead `more` drops to 0
        // and the loop body does not run.
        for (++p, --more; more > 0; --more, ++p)
            if (*p < 0x80 || *p > 0xBF)
                return false;
    }
    return true;
}

// Each early return leaves the tree empty and firstSection_ null, which importDocument reports as
// FormatError; safety() tells a refused text from one that merely has no usable root.
ParsedDocument::ParsedDocument(std::string_view text, const SafetyLimits& limits)
{
    // One zero-terminated text: the bytes up to the first zero, then zero padding.
    if (const void* zero = std::memchr(text.data(), 0, text.size()))
        text = text.substr(0, static_cast<const char*>(zero) - text.data());
    // Measured after the cut, so bytes behind the first zero do not count towards the limit.
    if (text.size() > limits.maxBytes) {
        safety_ = SafetyVerdict::TooLarge;
        return;
    }
    if (!isValidUtf8(text)) {
        encoding_ = TIXML_ENCODING_LEGACY;
        // Byte by byte, a byte-order mark would not count as white space.
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
    }
    // The check and the parser get the same buffer and the same encoding, so the verdict holds for
    // what is really parsed. The buffer can go when the constructor ends, because TinyXML copies
    // names and values into its nodes.
    std::string padded(text);
    padded.append(64, '\0');
    safety_ = checkDocumentSafety(padded.c_str(), limits, encoding_);
    if (safety_ != SafetyVerdict::Acceptable)
        return;
    // The parser's error state is not looked at: whatever it delivered is used.
    document_.Parse(padded.c_str(), nullptr, encoding_);
    // A root without child elements leaves the pointer null, just like a missing root. The pointer
    // refers into document_ and is valid only as long as this object lives.
    if (const TiXmlElement* root = document_.FirstChildElement(n::kRoot))
        firstSection_ = root->FirstChildElement();
}

void importBaseInfo(const TiXmlElement& section, ImportTarget& target)
{
    // The time zone number is passed on as read; no range is checked here.
    forEachAttribute(section, [&](const TiXmlAttribute& a) {
        if (is(a, n::kDeviceNo))
            target.setText(TextField::DevNo, text(a));
        else if (is(a, n::kTimeZone))
            target.selectEntry(ChoiceList::TimeZone, number(a));
    });
}

void importCarInfo(const TiXmlElement& section, ImportTarget& target)
{
    forEachAttribute(section, [&](const TiXmlAttribute& a) {
        if (is(a, n::kCompanyName))
            return; // known to the terminals, no field here
        if (is(a, n::kLicensePlate))
            target.setText(TextField::CarPlate, text(a));
    });
}

void importCms(const TiXmlElement& section, ImportTarget& target)
{
    forEachAttribute(section, [&](const TiXmlAttribute& a) {
        // ucFD_AddressType and strFD_Domain are known and left alone: the
        // editor's address-type choice and domain text take nothing from a file.
        if (is(a, n::kIp))
            target.setAddress(AddressField::CmsIp, address(a));
        else if (is(a, n::kPort))
            target.setPort(port(a));
    });
}

void importLocalEth0(const TiXmlElement& section, ImportTarget& target)
{
    // ucFD_DhcpEnableFlag is written but never read back: the LocalNet "DHCP"
    // box keeps its state across a load.
    forEachAttribute(section, [&](const TiXmlAttribute& a) {
        if (is(a, n::kLocalIp))
            target.setAddress(AddressField::LocalIp, address(a));
        else if (is(a, n::kNetMask))
            target.setAddress(AddressField::Mask, address(a));
        else if (is(a, n::kGateWay))
            target.setAddress(AddressField::Gateway, address(a));
        else if (is(a, n::kMac))
            target.setText(TextField::Mac, text(a));
    });
}

void importNetWorkMode(const TiXmlElement& section, ImportTarget& target)
{
    forEachAttribute(section, [&](const TiXmlAttribute& a) {
        if (is(a, n::kNetType)) {
            // For example, 3 stays 3, while 4 and -1 both become 2.
            const int mode = number(a);
            // An unknown mode falls back to "3/4G+WIFI".
            target.selectEntry(ChoiceList::NetMode, mode >= 0 && mode <= 3 ? mode : 2);
        } else if (is(a, n::kEnableHR808)) {
            target.setCheck(CheckBox::Enable808, flag(a));
        }
    });
}

void importWifi(const TiXmlElement& section, ImportTarget& target)
{
    // The cipher choices depend on the authentication mode set earlier in the
    // same element; before any, the mode counts as WEP.
    int authMode = 0;
    forEachAttribute(section, [&](const TiXmlAttribute& a) {
        if (is(a, n::kWorkMode)) {
            target.selectEntry(ChoiceList::WorkMode, number(a));
        } else if (is(a, n::kSsid)) {
            target.setText(TextField::Ssid, text(a));
        } else if (is(a, n::kPasswd)) {
            target.setText(TextField::WifiPasswd, text(a));
        } else if (is(a, n::kAuthMode)) {
            authMode = number(a);
            target.selectEntry(ChoiceList::AuthMode, authMode);
        } else if (is(a, n::kCryptType)) {
            // Attribute order matters: with mode 1 read first, cipher number 1 is picked from TKIP
            // and AES, but if the cipher comes before the mode, it is picked from ASCII and HEX.
            // printDocument writes the mode first.
            if (authMode == 0) {
                target.setCipherChoices({"ASCII", "HEX"});
            } else if (authMode == 1 || authMode == 2) {
                target.setCipherChoices({"TKIP", "AES"});
            } else {
                return; // an unknown mode leaves the cipher list and its selection alone
            }
            // Comes after setCipherChoices because the number selects within the list just filled.
            target.selectEntry(ChoiceList::CryptType, number(a));
        } else if (is(a, n::kDhcpEnableFlag)) {
            target.setCheck(CheckBox::WifiDhcp, flag(a));
        }
    });
}

void importMobileGNet(const TiXmlElement& section, ImportTarget& target)
{
    // The attribute name for the network type also occurs in the network mode section; here its
    // number goes to a different list and has no fallback.
    forEachAttribute(section, [&](const TiXmlAttribute& a) {
        if (is(a, n::kNetType))
            target.selectEntry(ChoiceList::NetType, number(a));
        else if (is(a, n::kApn))
            target.setText(TextField::Apn, text(a));
        else if (is(a, n::kPhoneNo))
            target.setText(TextField::PhoneNo, text(a));
        else if (is(a, n::kUserName))
            target.setText(TextField::UserName, text(a));
        else if (is(a, n::kUserPasswd))
            target.setText(TextField::UserPasswd, text(a));
    });
}

void importOsd(const TiXmlElement& section, ImportTarget& target)
{
    forEachAttribute(section, [&](const TiXmlAttribute& a) {
        if (is(a, n::kDeviceNoEnable))
            target.setCheck(CheckBox::OsdDevId, flag(a));
        else if (is(a, n::kChnNameEnable))
            target.setCheck(CheckBox::OsdChnName, flag(a));
        else if (is(a, n::kTimeEnable))
            target.setCheck(CheckBox::OsdTime, flag(a));
        else if (is(a, n::kGpsEnable))
            target.setCheck(CheckBox::OsdGps, flag(a));
        else if (is(a, n::kLPlateEnable))
            target.setCheck(CheckBox::OsdPlate, flag(a));
    });
}

void importSection(Section section, const TiXmlElement& element, ImportTarget& target)
{
    // There is no default label, so a compiler with switch warnings enabled points out a Section
    // that was added but not handled.
    switch (section) {
    case Section::BaseInfo:
        importBaseInfo(element, target);
        break;
    case Section::CarInfo:
        importCarInfo(element, target);
        break;
    case Section::NetWorkMode:
        importNetWorkMode(element, target);
        break;
    case Section::LocalEth0:
        importLocalEth0(element, target);
        break;
    case Section::Cms:
        importCms(element, target);
        break;
    case Section::MobileGNet:
        importMobileGNet(element, target);
        break;
    case Section::Wifi:
        importWifi(element, target);
        break;
    case Section::Osd:
        importOsd(element, target);
        break;
    case Section::UserSec:
    case Section::Ptt:
    case Section::TtCms:
    case Section::PttDcn:
    case Section::MainStream:
    case Section::SubStream:
    case Section::Other:
        break; // known or unknown, nothing to take
    }
}

// Refusal is decided before the first call on the target. After that, values are applied directly
// as they are read, with no rollback.
ReadResult importDocument(std::string_view text, ImportTarget& target)
{
    const ParsedDocument document(text);
    if (!document.firstSection())
        return ReadResult::FormatError;
    // A section that occurs twice is applied twice, so the later one's values are set last.
    // `document` has to outlive this loop, since it owns the elements.
    for (const TiXmlElement* e = document.firstSection(); e; e = e->NextSiblingElement())
        importSection(sectionNamed(e->Value()), *e, target);
    return ReadResult::Applied;
}

} // namespace vyr::paramfile
