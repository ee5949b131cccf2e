/*
 * Turns the plain values read from the editor's widgets into the records the device library takes,
 * and a custom command's reply back into text. Each maker starts from a zeroed record and writes
 * its texts through putFieldText. A finished section record then serves as the payload of
 * makeConfigCmd, which stores only a pointer to it. No maker calls baseInfoTooLongMessage, so a
 * caller asks it before makeBaseInfoParam, which would cut a long text silently.
 */
#include "command_records.h"

#include "field_text.h"
#include "value_forms.h"

#include <cstring>

std::string g_strCmsAddress;
std::uint16_t g_usCmsPort = 0;

namespace vyr {
namespace {

// A list code or switch in a one-byte field: the low 8 bits, so -1 becomes 0xFF.
std::uint8_t byteCode(int value)
{
    return static_cast<std::uint8_t>(value);
}

// Bytes that a maker doesn't write go out as 0, such as those behind a short text. memset writes
// straight over the object, so Record must be plain data, without members like std::string.
template <class Record> Record clearedRecord()
{
    Record r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// The limit leaves out the closing zero, and both numbers count bytes, not characters. The text
// says nothing was sent, so the check has to run before the library call.
std::string tooLong(const char* label, std::size_t limit, std::size_t have)
{
    return std::string(label) + " is too long: at most " + std::to_string(limit) + " bytes fit, it has " +
           std::to_string(have) + ". Nothing was sent.";
}

} // namespace

BaseInfoParam makeBaseInfoParam(const BaseInfoValues& v)
{
    auto r = clearedRecord<BaseInfoParam>();
    putFieldText(r.szDeviceNo, v.deviceNo);
    r.iTimeZone = v.timeZoneIndex;
    putFieldText(r.szLicensePlate, v.licensePlate);
    return r;
}

CmsParam makeCmsParam(const CmsValues& v)
{
    auto r = clearedRecord<CmsParam>();
    r.iAddressType = v.addressTypeIndex;
    // Both the address and the domain always go out; the terminal picks by the type.
    putFieldText(r.szIp, dottedQuad(v.ipHostOrder));
    putFieldText(r.szDomain, v.domain);
    // The cast keeps the 16 bits: port 40000 sits in the signed value as -25536 and goes out as
    // 40000 again.
    r.usPort = static_cast<std::uint16_t>(v.port);
    return r;
}

LocalEthParam makeLocalEthParam(const LocalEthValues& v)
{
    auto r = clearedRecord<LocalEthParam>();
    r.ucDhcpEnable = byteCode(v.dhcp);
    putFieldText(r.szLocalIp, dottedQuad(v.localIpHostOrder));
    putFieldText(r.szNetMask, dottedQuad(v.netMaskHostOrder));
    putFieldText(r.szGateWay, dottedQuad(v.gatewayHostOrder));
    putFieldText(r.szMac, v.mac);
    return r;
}

WifiParam makeWifiParam(const WifiValues& v)
{
    auto r = clearedRecord<WifiParam>();
    r.uiWifiExist = 0;
    r.ucWorkMode = byteCode(v.workModeIndex);
    r.ucAuthMode = byteCode(v.authModeIndex);
    r.ucCryptType = byteCode(v.cryptTypeIndex);
    r.ucDhcpEnable = byteCode(v.dhcp);
    putFieldText(r.szSsid, v.ssid);
    putFieldText(r.szPasswd, v.password);
    return r;
}

MobileNetParam makeMobileNetParam(const MobileNetValues& v)
{
    auto r = clearedRecord<MobileNetParam>();
    r.ucMobileNetType = byteCode(v.netTypeIndex);
    putFieldText(r.szApn, v.apn);
    putFieldText(r.szPhoneNo, v.phoneNo);
    putFieldText(r.szUserName, v.userName);
    putFieldText(r.szUserPasswd, v.userPassword);
    return r;
}

OsdParam makeOsdParam(const OsdValues& v)
{
    auto r = clearedRecord<OsdParam>();
    r.ucDeviceNoEnable = byteCode(v.deviceNo);
    r.ucChnNameEnable = byteCode(v.chnName);
    r.ucTimeEnable = byteCode(v.time);
    r.ucGpsEnable = byteCode(v.gps);
    r.ucLPlateEnable = byteCode(v.licensePlate);
    return r;
}

NetModeParam makeNetModeParam(const NetModeValues& v)
{
    auto r = clearedRecord<NetModeParam>();
    r.ucNetType = byteCode(v.netModeIndex);
    r.ucEnableHR808 = byteCode(v.enable808);
    return r;
}

std::string baseInfoTooLongMessage(const BaseInfoValues& v)
{
    // putFieldText keeps the last byte zero, so a field holds one byte less than its size.
    constexpr std::size_t deviceNoLimit = sizeof(BaseInfoParam::szDeviceNo) - 1;
    constexpr std::size_t plateLimit = sizeof(BaseInfoParam::szLicensePlate) - 1;
    if (v.deviceNo.size() > deviceNoLimit)
        return tooLong("DevNo", deviceNoLimit, v.deviceNo.size());
    if (v.licensePlate.size() > plateLimit)
        return tooLong("Car Plate", plateLimit, v.licensePlate.size());
    return {};
}

std::string syncTimeText(std::time_t when)
{
    std::tm local{};
    if (!localtime_r(&when, &local))
        return {};
    // strftime returns 0 when the text and its zero don't fit; a four-digit year makes 19
    // characters and needs 20 bytes. On 0 the buffer's contents are undefined, and the length n
    // keeps them from being read.
    char text[sizeof(SyncTimeParam::szTime)];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

SyncTimeParam makeSyncTimeParam(std::time_t when)
{
    auto r = clearedRecord<SyncTimeParam>();
    putFieldText(r.szTime, syncTimeText(when));
    return r;
}

std::function<std::time_t()>& syncTimeClock()
{
    static std::function<std::time_t()> clock = [] { return std::time(nullptr); };
    return clock;
}

DevConfigCmd makeConfigCmd(const std::string& deviceNoText, ConfigCmdType type, void* payload)
{
    auto r = clearedRecord<DevConfigCmd>();
    r.iNo = parseDecimal(deviceNoText);
    r.iCmdType = type;
    r.pParam = type == CFG_RESET_ALL ? nullptr : payload;
    return r;
}

void fillCustomCmd(DevCustomCmd& cmd, const std::string& deviceNoText, std::string_view request)
{
    // Also wipes the reply area, so a record used again can't show the reply of an earlier
    // command.
    std::memset(&cmd, 0, sizeof cmd);
    cmd.iNo = parseDecimal(deviceNoText);
    putFieldText(cmd.szRequest, request);
}

std::string customReplyText(const DevCustomCmd& cmd)
{
    return readFieldText(cmd.szReply);
}

} // namespace vyr
