/*
 * Turns the text of a custom request into the text of its reply. The request is trimmed and
 * compared as plain text, not parsed as XML: first against the device query spellings, then
 * against the echo form, and what is left gets an error document. Replies are built by appending
 * to one string through short-lived ElementWriter objects, each of which opens an element when
 * made and closes it when destroyed. Attribute values pass through xmlEscape on the way, while
 * element and attribute names are written as given.
 */
#include "custom_reply.h"

#include "field_text.h"
#include "vari_cfg_names.h"
#include "wire.h"

#include <charconv>
#include <cstdio>

namespace vyr::terminal {

namespace names = paramfile::names;

std::string xmlEscape(std::string_view raw)
{
    std::string out;
    // Only a starting size: each escaped character takes more room than this, and the string grows
    // as needed.
    out.reserve(raw.size());
    for (const char c : raw) {
        // Where char is signed, a byte such as 0xE9 would compare as negative and be taken for a
        // control character below; as unsigned it is copied unchanged.
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            if (b < 0x20) {
                // A line feed becomes &#x0A; which is six characters, seven with the terminator,
                // so eight bytes are enough for any byte value.
                char ref[8];
                std::snprintf(ref, sizeof ref, "&#x%02X;", b);
                out += ref;
            } else {
                out += c;
            }
        }
    }
    return out;
}

namespace {

// Writes one empty element with its attributes in the order given.
class ElementWriter {
public:
    // Holds a reference to the caller's string, which therefore has to outlive the writer.
    ElementWriter(std::string& out, std::string_view name) : out_(out)
    {
        out_ += '<';
        out_ += name;
    }
    ElementWriter& text(std::string_view name, std::string_view value)
    {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        out_ += xmlEscape(value);
        out_ += '"';
        return *this;
    }
    // Taking the array by reference keeps its size N in the type handed to readFieldText; a
    // pointer parameter would lose it.
    template <std::size_t N> ElementWriter& field(std::string_view name, const char (&f)[N])
    {
        return text(name, readFieldText(f));
    }
    // Widening to long long makes a one-byte field holding 2 come out as the digit 2 and not as a
    // character code.
    ElementWriter& number(std::string_view name, long long value)
    {
        return text(name, std::to_string(value));
    }
    // Closes the element. The writers here are temporaries that die at the end of their statement,
    // so the next statement already appends after the closed element; a named writer living longer
    // would put its ending in the wrong place.
    ~ElementWriter() { out_ += " />"; }

private:
    std::string& out_;
};

// The result is a view into s and is valid no longer than s. Blank input gives an empty view; two
// blanks, ab and a line feed give first 2, last 3 and so length 2.
std::string_view trimmed(std::string_view s)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

bool isDeviceQuery(std::string_view request)
{
    // Whole-text comparison: another spacing or quote style inside the request is not recognised.
    return request == kDeviceQueryText ||
           request == R"(<VariCfgSec Action="DEVICE_QUERY"><stVersion/></VariCfgSec>)" ||
           request == R"(<VariCfgSec Action="DEVICE_QUERY"><stVersion /></VariCfgSec>)";
}

// The N of <VariCfgSec Action="ECHO_SIZE" n="N"/>, or -1 when the text is not
// that request or N is out of range.
long echoSize(std::string_view request)
{
    constexpr std::string_view head = R"(<VariCfgSec Action="ECHO_SIZE" n=")";
    if (!request.starts_with(head))
        return -1;
    request.remove_prefix(head.size());
    std::string_view tail;
    // Tested after the head is removed, so the quote that opens the number cannot also count as
    // the one that closes it.
    if (request.ends_with("\"/>"))
        tail = "\"/>";
    else if (request.ends_with("\" />"))
        tail = "\" />";
    else
        return -1;
    const std::string_view digits = request.substr(0, request.size() - tail.size());
    // At most six digits keeps the value far from overflowing a long. Leading zeros are allowed
    // within that length, so 020480 still means 20480.
    if (digits.empty() || digits.size() > 6)
        return -1;
    long n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // from_chars stops at the first character that is not a digit and reports success, so 12x is
    // caught only by comparing end. It also accepts a minus sign, hence the test for negative
    // values.
    if (ec != std::errc() || end != digits.data() + digits.size() || n < 0 ||
        n > static_cast<long>(wire::kMaxReplyText))
        return -1;
    return n;
}

std::string errorReply(std::string_view why)
{
    std::string out = "<VariCfgSec Action=\"ERROR\">";
    {
        // Both texts contain quotes and the second contains whole tags; they stay inside their
        // attributes because text() escapes them.
        ElementWriter(out, "stError")
            .text("strFD_Reason", why)
            .text("strFD_Understood",
                  std::string(kDeviceQueryText) + R"( or <VariCfgSec Action="ECHO_SIZE" n="N"/>)");
    }
    out += "</VariCfgSec>";
    return out;
}

} // namespace

std::string deviceQueryReply(const TerminalState& state)
{
    const DevInfo& d = state.info;
    std::string out = "<VariCfgSec Action=\"DEVICE_QUERY\">";
    ElementWriter(out, "stVersion")
        .text("strFD_Software", kSoftwareVersion)
        .text("strFD_Hardware", "VYR-T1 simulated terminal")
        .number("ucFD_Protocol", wire::kVersion);
    ElementWriter(out, "stTime").text("strFD_SyncTime", state.lastSyncTime);
    ElementWriter(out, "stCounters")
        .number("strFD_ResetCount", state.resetCount)
        .number("strFD_AppliedCount", state.appliedCount);
    ElementWriter(out, names::kBaseInfo)
        .field(names::kDeviceNo, d.stBase.szDeviceNo)
        .number(names::kTimeZone, d.stBase.iTimeZone);
    ElementWriter(out, names::kCarInfo).field(names::kLicensePlate, d.stBase.szLicensePlate);
    ElementWriter(out, names::kCms)
        .number(names::kAddressType, d.stCms.iAddressType)
        .field(names::kIp, d.stCms.szIp)
        .number(names::kPort, d.stCms.usPort)
        .field(names::kDomain, d.stCms.szDomain);
    ElementWriter(out, names::kLocalEth0)
        .field(names::kLocalIp, d.stLocalEth.szLocalIp)
        .field(names::kNetMask, d.stLocalEth.szNetMask)
        .field(names::kGateWay, d.stLocalEth.szGateWay)
        .field(names::kMac, d.stLocalEth.szMac)
        .number(names::kDhcpEnableFlag, d.stLocalEth.ucDhcpEnable);
    ElementWriter(out, names::kNetWorkMode)
        .number(names::kNetType, d.stNetMode.ucNetType)
        .number(names::kEnableHR808, d.stNetMode.ucEnableHR808);
    {
        // The set in use, as the editor shows it: the access-point set in AP mode.
        const bool ap = d.stWifi.ucWorkMode == 2;
        // The attribute names are the same in both modes, and the work mode tells the reader which
        // set the values came from. Each arm calls readFieldText itself, since choosing between
        // two arrays of different sizes would turn them into plain pointers.
        ElementWriter(out, names::kWifi)
            .number(names::kWorkMode, d.stWifi.ucWorkMode)
            .text(names::kSsid, ap ? readFieldText(d.szApSsid) : readFieldText(d.stWifi.szSsid))
            .text(names::kPasswd, ap ? readFieldText(d.szApPasswd) : readFieldText(d.stWifi.szPasswd))
            .number(names::kAuthMode, ap ? d.ucApAuthMode : d.stWifi.ucAuthMode)
            .number(names::kCryptType, ap ? d.ucApCryptType : d.stWifi.ucCryptType)
            .number(names::kDhcpEnableFlag, ap ? d.ucApDhcpEnable : d.stWifi.ucDhcpEnable);
    }
    ElementWriter(out, names::kMobileGNet)
        .number(names::kNetType, d.stMobileNet.ucMobileNetType)
        .field(names::kApn, d.stMobileNet.szApn)
        .field(names::kPhoneNo, d.stMobileNet.szPhoneNo)
        .field(names::kUserName, d.stMobileNet.szUserName)
        .field(names::kUserPasswd, d.stMobileNet.szUserPasswd);
    ElementWriter(out, names::kOsd)
        .number(names::kDeviceNoEnable, d.stOsd.ucDeviceNoEnable)
        .number(names::kChnNameEnable, d.stOsd.ucChnNameEnable)
        .number(names::kTimeEnable, d.stOsd.ucTimeEnable)
        .number(names::kGpsEnable, d.stOsd.ucGpsEnable)
        .number(names::kLPlateEnable, d.stOsd.ucLPlateEnable);
    out += "</VariCfgSec>";
    return out;
}

std::string customReplyText(const TerminalState& state, std::string_view request)
{
    const std::string_view r = trimmed(request);
    if (isDeviceQuery(r))
        return deviceQueryReply(state);
    // Zero is a valid size and gives an empty reply; only -1 falls through to the errors.
    if (const long n = echoSize(r); n >= 0) {
        std::string out(static_cast<std::size_t>(n), 'A');
        // Each letter depends on its position alone, so a lost or shifted piece of a long reply
        // shows. Index 25 is Z, 26 is A again, and a reply of 28 bytes ends in ZAB.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char>('A' + i % 26);
        return out;
    }
    // Has to follow the echoSize test: here the request names ECHO_SIZE but its number is missing,
    // malformed or out of range, for example 99999.
    if (r.starts_with(R"(<VariCfgSec Action="ECHO_SIZE")"))
        return errorReply("ECHO_SIZE needs n=\"N\" with N from 0 to 20480");
    return errorReply("unknown request");
}

} // namespace vyr::terminal
