/*
 * Turns a terminal's record into the editor's field values, lets an import change them, and builds
 * section commands or an exported document from the result. Control runs from valuesFromRecord(),
 * through the ValuesTarget setters when a document is loaded, to commandFor(), which reads the
 * same TerminalValues. The cipherCount in that shared object bounds the cipher choice, so the
 * cipher list has to be set before a cipher is picked. List fields hold zero-based positions, with
 * -1 for no choice.
 */
#include "terminal_values.h"

#include "choice_lists.h"
#include "command_records.h"
#include "document_writer.h"
#include "field_text.h"
#include "value_forms.h"
#include "wifi_set.h"

namespace vyr::fleet {

namespace pf = paramfile;

namespace {

// The position a list shows for a code: the code itself when the list has it.
int position(int code, int entries)
{
    // Both ends are checked: with 3 entries, codes 0 to 2 pass unchanged, while 3 and -5 both
    // become -1.
    return code >= 0 && code < entries ? code : -1;
}

template <std::size_t N> std::uint32_t addressOf(const char (&field)[N])
{
    return hostAddressFromText(readFieldText(field));
}

int listSize(pf::ChoiceList list, const TerminalValues& v)
{
    switch (list) {
    case pf::ChoiceList::TimeZone:
        return choices::kTimeZoneCount;
    case pf::ChoiceList::NetMode:
        return int(choices::kNetMode.size());
    case pf::ChoiceList::WorkMode:
        return int(choices::kWorkMode.size());
    case pf::ChoiceList::AuthMode:
        return int(choices::kAuthMode.size());
    case pf::ChoiceList::CryptType:
        // This list has no fixed size; the count is what valuesFromRecord() or setCipherChoices()
        // last stored, and 0 before that.
        return v.cipherCount;
    case pf::ChoiceList::NetType:
        return int(choices::kNetType.size());
    }
    // A list outside the cases counts as empty, so position() turns any index for it into -1.
    return 0;
}

template <class T> std::vector<std::uint8_t> bytesOf(const T& block)
{
    // Copies the object as it lies in memory, padding included, so T must be a flat block without
    // pointers or owning members.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&block);
    return std::vector<std::uint8_t>(p, p + sizeof block);
}

} // namespace

TerminalValues valuesFromRecord(const DevInfo& r)
{
    TerminalValues out;
    pf::StagedValues& v = out.fields;
    v.devNo = readFieldText(r.stBase.szDeviceNo);
    v.carPlate = readFieldText(r.stBase.szLicensePlate);
    v.timeZone = position(r.stBase.iTimeZone, choices::kTimeZoneCount);

    // The port is held in 16 signed bits, so one above 32767 turns negative: 40000 becomes -25536.
    v.port = static_cast<std::int16_t>(r.stCms.usPort);
    v.cmsIp = addressOf(r.stCms.szIp);
    out.domain = readFieldText(r.stCms.szDomain);
    out.addressType = position(r.stCms.iAddressType, int(choices::kAddrType.size()));

    v.localIp = addressOf(r.stLocalEth.szLocalIp);
    v.gateway = addressOf(r.stLocalEth.szGateWay);
    v.mask = addressOf(r.stLocalEth.szNetMask);
    v.mac = readFieldText(r.stLocalEth.szMac);
    v.localDhcp = r.stLocalEth.ucDhcpEnable != 0;

    // The record's code is converted to a list position here, not taken as one as position() would
    // do; commandFor() later hands on the position.
    v.netMode = choices::netModePositionForCode(r.stNetMode.ucNetType);
    v.enable808 = r.stNetMode.ucEnableHR808 != 0;

    // The raw work mode picks the Wi-Fi set, even when the list has no entry for it and workMode
    // below becomes -1.
    const WifiSet wifi = wifiSetFor(r, r.stWifi.ucWorkMode);
    v.workMode = position(r.stWifi.ucWorkMode, int(choices::kWorkMode.size()));
    // An authentication code without ciphers leaves authMode and cryptType at their defaults and
    // cipherCount at 0. Otherwise the count is stored before the cipher, which it bounds: with 2
    // entries, code 1 is kept and code 2 becomes -1.
    const auto ciphers = choices::cipherEntriesForAuthCode(wifi.authMode);
    if (!ciphers.empty()) {
        v.authMode = wifi.authMode;
        out.cipherCount = int(ciphers.size());
        v.cryptType = position(wifi.cryptType, out.cipherCount);
    }
    v.wifiDhcp = wifi.dhcpEnable != 0;
    v.ssid = wifi.ssid;
    v.wifiPasswd = wifi.passwd;

    v.netType = position(r.stMobileNet.ucMobileNetType, int(choices::kNetType.size()));
    v.apn = readFieldText(r.stMobileNet.szApn);
    v.phoneNo = readFieldText(r.stMobileNet.szPhoneNo);
    v.userName = readFieldText(r.stMobileNet.szUserName);
    v.userPasswd = readFieldText(r.stMobileNet.szUserPasswd);

    v.osdDevId = r.stOsd.ucDeviceNoEnable != 0;
    v.osdChnName = r.stOsd.ucChnNameEnable != 0;
    v.osdTime = r.stOsd.ucTimeEnable != 0;
    v.osdGps = r.stOsd.ucGpsEnable != 0;
    v.osdPlate = r.stOsd.ucLPlateEnable != 0;
    return out;
}

void ValuesTarget::setText(pf::TextField field, const std::string& text)
{
    pf::StagedValues& v = v_.fields;
    // The enum value is the index, so the order here must be that of pf::TextField; a new
    // enumerator needs its member at the same place.
    std::string* const members[] = {&v.devNo, &v.carPlate, &v.mac,      &v.ssid,      &v.wifiPasswd,
                                    &v.apn,   &v.phoneNo,  &v.userName, &v.userPasswd};
    *members[static_cast<int>(field)] = text;
}

void ValuesTarget::selectEntry(pf::ChoiceList list, int index)
{
    pf::StagedValues& v = v_.fields;
    // Indexed by pf::ChoiceList in the same way. An index past the list's end clears the choice;
    // it does not keep the old one.
    int* const lists[] = {&v.timeZone, &v.netMode, &v.workMode, &v.authMode, &v.cryptType, &v.netType};
    *lists[static_cast<int>(list)] = position(index, listSize(list, v_));
}

void ValuesTarget::setAddress(pf::AddressField field, std::uint32_t hostOrder)
{
    pf::StagedValues& v = v_.fields;
    std::uint32_t* const fields[] = {&v.cmsIp, &v.localIp, &v.mask, &v.gateway};
    *fields[static_cast<int>(field)] = hostOrder;
}

void ValuesTarget::setPort(std::int16_t port)
{
    v_.fields.port = port;
}

void ValuesTarget::setCipherChoices(const std::vector<std::string>& entries)
{
    // A new list drops the cipher chosen from the old one. A cipher selected before this call
    // would be bounded by the old count and then cleared.
    v_.cipherCount = int(entries.size());
    v_.fields.cryptType = -1;
}

void ValuesTarget::setCheck(pf::CheckBox box, bool ticked)
{
    pf::StagedValues& v = v_.fields;
    // No case here reaches localDhcp, so an import through this class leaves it as it was.
    switch (box) {
    case pf::CheckBox::Enable808:
        v.enable808 = ticked;
        break;
    case pf::CheckBox::WifiDhcp:
        v.wifiDhcp = ticked;
        break;
    case pf::CheckBox::OsdDevId:
        v.osdDevId = ticked;
        break;
    case pf::CheckBox::OsdChnName:
        v.osdChnName = ticked;
        break;
    case pf::CheckBox::OsdTime:
        v.osdTime = ticked;
        break;
    case pf::CheckBox::OsdGps:
        v.osdGps = ticked;
        break;
    case pf::CheckBox::OsdPlate:
        v.osdPlate = ticked;
        break;
    }
}

SectionCommand commandFor(Section section, const TerminalValues& values)
{
    const pf::StagedValues& v = values.fields;
    SectionCommand c{section, {}};
    switch (section) {
    case Section::Base:
        c.payload = bytesOf(makeBaseInfoParam({v.devNo, v.timeZone, v.carPlate}));
        break;
    case Section::Cms:
        // addressType and domain lie outside the staged fields and ValuesTarget has no setter for
        // them, so an import cannot change what is sent here.
        c.payload = bytesOf(makeCmsParam({values.addressType, v.cmsIp, values.domain, v.port}));
        break;
    case Section::LocalEth:
        c.payload = bytesOf(makeLocalEthParam({v.localDhcp ? 1 : 0, v.localIp, v.mask, v.gateway, v.mac}));
        break;
    case Section::NetMode:
        c.payload = bytesOf(makeNetModeParam({v.netMode, v.enable808 ? 1 : 0}));
        break;
    case Section::Wifi:
        c.payload = bytesOf(
            makeWifiParam({v.workMode, v.authMode, v.cryptType, v.wifiDhcp ? 1 : 0, v.ssid, v.wifiPasswd}));
        break;
    case Section::Mobile:
        c.payload = bytesOf(makeMobileNetParam({v.netType, v.apn, v.phoneNo, v.userName, v.userPasswd}));
        break;
    case Section::Osd:
        c.payload = bytesOf(makeOsdParam({v.osdDevId ? 1 : 0, v.osdChnName ? 1 : 0, v.osdTime ? 1 : 0,
                                          v.osdGps ? 1 : 0, v.osdPlate ? 1 : 0}));
        break;
    }
    return c;
}

std::string baseInfoProblem(const TerminalValues& values)
{
    const pf::StagedValues& v = values.fields;
    // Takes the same three values in the same order as the Base case of commandFor(). The two have
    // to stay alike, or the check would judge a different block from the one built.
    return baseInfoTooLongMessage({v.devNo, v.timeZone, v.carPlate});
}

std::string exportDocument(const DevInfo& record)
{
    pf::StagedValues v = valuesFromRecord(record).fields;
    // valuesFromRecord() leaves the stage flags alone, so all of them are raised here for every
    // section to be printed. Only the staged fields were taken, which drops the CMS domain and
    // address type.
    v.stageBase = v.stageCms = v.stageEth0 = v.stageWifi = v.stageMobile = v.stageOsd = v.stageNetMode = true;
    return pf::printDocument(v);
}

} // namespace vyr::fleet
