#include "document_writer.h"

#include "field_text.h"
#include "value_forms.h"
#include "vari_cfg_names.h"

#include <tinyxml.h>

#include <cstdio>

namespace vyr::paramfile {
namespace {

namespace n = names;

// Every value but the device number goes through one 32-byte buffer by a bounded
// format, so a text longer than 31 bytes is cut to fit (the terminals' fields are
// 32 wide). The cut falls before a character that would not fit whole: a split
// character would leave a file that is not UTF-8, which other XML tools refuse
// and which loads back with a replacement character.
class ValueBuffer {
public:
    const char* decimal(int value)
    {
        std::snprintf(buf_, sizeof buf_, "%d", value);
        return buf_;
    }
    const char* text(const std::string& value)
    {
        // Up to the first zero byte, as the bounded format reads it.
        const std::string_view whole(value.c_str());
        const std::string_view kept = cutAtWholeCharacter(whole, sizeof buf_ - 1);
        std::snprintf(buf_, sizeof buf_, "%.*s", static_cast<int>(kept.size()), kept.data());
        return buf_;
    }
    const char* address(std::uint32_t hostOrder) { return text(dottedQuad(hostOrder)); }
    const char* flag(bool ticked) { return decimal(ticked ? 1 : 0); }

private:
    char buf_[32] = {};
};

TiXmlElement* appendSection(TiXmlElement& root, const char* name)
{
    return root.LinkEndChild(new TiXmlElement(name))->ToElement();
}

} // namespace

std::string printDocument(const StagedValues& v, Passwords passwords)
{
    const bool masked = passwords == Passwords::Masked;
    const std::string mask = kPasswordMask;

    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement& root = *doc.LinkEndChild(new TiXmlElement(n::kRoot))->ToElement();
    ValueBuffer b;

    // Elements are appended as soon as their attributes are set, in this order;
    // network mode comes between local Ethernet and Wi-Fi.
    if (v.stageBase) {
        TiXmlElement* base = appendSection(root, n::kBaseInfo);
        base->SetAttribute(n::kDeviceNo, v.devNo.c_str()); // whole, not through the buffer
        base->SetAttribute(n::kTimeZone, b.decimal(v.timeZone));
        TiXmlElement* car = appendSection(root, n::kCarInfo);
        car->SetAttribute(n::kLicensePlate, b.text(v.carPlate));
    }
    if (v.stageCms) {
        TiXmlElement* cms = appendSection(root, n::kCms);
        cms->SetAttribute(n::kAddressType, b.decimal(0)); // always by IP; the domain has no place here
        cms->SetAttribute(n::kIp, b.address(v.cmsIp));
        cms->SetAttribute(n::kPort, b.decimal(v.port));
    }
    if (v.stageEth0) {
        TiXmlElement* eth = appendSection(root, n::kLocalEth0);
        eth->SetAttribute(n::kLocalIp, b.address(v.localIp));
        eth->SetAttribute(n::kNetMask, b.address(v.mask));
        eth->SetAttribute(n::kGateWay, b.address(v.gateway));
        eth->SetAttribute(n::kMac, b.text(v.mac));
        eth->SetAttribute(n::kDhcpEnableFlag, b.flag(v.localDhcp));
    }
    if (v.stageNetMode) {
        TiXmlElement* mode = appendSection(root, n::kNetWorkMode);
        mode->SetAttribute(n::kNetType, b.decimal(v.netMode));
        mode->SetAttribute(n::kEnableHR808, b.flag(v.enable808));
    }
    if (v.stageWifi) {
        TiXmlElement* wifi = appendSection(root, n::kWifi);
        wifi->SetAttribute(n::kWorkMode, b.decimal(v.workMode));
        wifi->SetAttribute(n::kSsid, b.text(v.ssid));
        wifi->SetAttribute(n::kPasswd, b.text(masked && !v.wifiPasswd.empty() ? mask : v.wifiPasswd));
        wifi->SetAttribute(n::kAuthMode, b.decimal(v.authMode));
        wifi->SetAttribute(n::kCryptType, b.decimal(v.cryptType));
        wifi->SetAttribute(n::kDhcpEnableFlag, b.flag(v.wifiDhcp));
    }
    if (v.stageMobile) {
        TiXmlElement* mobile = appendSection(root, n::kMobileGNet);
        mobile->SetAttribute(n::kNetType, b.decimal(v.netType));
        mobile->SetAttribute(n::kApn, b.text(v.apn));
        mobile->SetAttribute(n::kPhoneNo, b.text(v.phoneNo));
        mobile->SetAttribute(n::kUserName, b.text(v.userName));
        mobile->SetAttribute(n::kUserPasswd, b.text(masked && !v.userPasswd.empty() ? mask : v.userPasswd));
    }
    if (v.stageOsd) {
        TiXmlElement* osd = appendSection(root, n::kOsd);
        osd->SetAttribute(n::kDeviceNoEnable, b.flag(v.osdDevId));
        osd->SetAttribute(n::kChnNameEnable, b.flag(v.osdChnName));
        osd->SetAttribute(n::kTimeEnable, b.flag(v.osdTime));
        osd->SetAttribute(n::kGpsEnable, b.flag(v.osdGps));
        osd->SetAttribute(n::kLPlateEnable, b.flag(v.osdPlate));
    }

    // Stream form: no indentation, no line breaks, the whole document on one line.
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    doc.Accept(&printer);
    return printer.Str();
}

} // namespace vyr::paramfile
