// The bytes of the commands the editor hands to the device library. The editor
// reads its widgets into the plain values below; these functions turn them into
// the library's records: every byte cleared first, texts cut to the field's
// width less one, addresses as dotted quads, list codes and switches stored in
// the field's width without any range check (-1, "nothing chosen", becomes all
// ones).
#pragma once

#include "korv_sdk.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace vyr {

// A list code is the chosen position of a choice list, -1 when none is chosen.
// A switch is a check box state, 0 clear and 1 ticked.

struct BaseInfoValues {
    std::string deviceNo; // 8-bit text as typed
    int timeZoneIndex = -1;
    std::string licensePlate;
};

struct CmsValues {
    int addressTypeIndex = -1;
    std::uint32_t ipHostOrder = 0;
    std::string domain;
    std::int16_t port = 0; // the editor's signed 16-bit port; its bits go out as they are
};

struct LocalEthValues {
    int dhcp = 0;
    std::uint32_t localIpHostOrder = 0;
    std::uint32_t netMaskHostOrder = 0;
    std::uint32_t gatewayHostOrder = 0;
    std::string mac;
};

struct WifiValues {
    int workModeIndex = -1;
    int authModeIndex = -1;
    int cryptTypeIndex = -1;
    int dhcp = 0;
    std::string ssid;
    std::string password;
};

struct MobileNetValues {
    int netTypeIndex = -1;
    std::string apn;
    std::string phoneNo;
    std::string userName;
    std::string userPassword;
};

struct OsdValues {
    int deviceNo = 0;
    int chnName = 0;
    int time = 0;
    int gps = 0;
    int licensePlate = 0;
};

struct NetModeValues {
    int netModeIndex = -1;
    int enable808 = 0;
};

BaseInfoParam makeBaseInfoParam(const BaseInfoValues& v);
CmsParam makeCmsParam(const CmsValues& v);
LocalEthParam makeLocalEthParam(const LocalEthValues& v);
WifiParam makeWifiParam(const WifiValues& v); // uiWifiExist is always 0: presence is never sent
MobileNetParam makeMobileNetParam(const MobileNetValues& v);
OsdParam makeOsdParam(const OsdValues& v);
NetModeParam makeNetModeParam(const NetModeValues& v);

// The device ID and the plate are refused rather than cut when too long, so a
// plate is never sent mangled (a cut can also split a multi-byte character).
// Empty when both fit; otherwise a message for the user that names the field
// and its limit in bytes.
std::string baseInfoTooLongMessage(const BaseInfoValues& v);

// The clock text a terminal is set to: "%Y-%m-%d %H:%M:%S" of `when` in the
// workstation's local time; empty when the time cannot be formatted.
std::string syncTimeText(std::time_t when);
SyncTimeParam makeSyncTimeParam(std::time_t when);

// The workstation clock that "Sync Time" reads (std::time by default); tests
// put a fixed time here.
std::function<std::time_t()>& syncTimeClock();

// The header of one configuration command. `iNo` is the editor's device number
// text read as a decimal integer; `payload` is null for CFG_RESET_ALL and
// otherwise must stay alive until the library call returns.
DevConfigCmd makeConfigCmd(const std::string& deviceNoText, ConfigCmdType type, void* payload);

// Fills a custom command: the whole record cleared, the device number, and the
// request cut to 20479 bytes so the area's last byte stays zero.
void fillCustomCmd(DevCustomCmd& cmd, const std::string& deviceNoText, std::string_view request);

// The reply text of a custom command, up to its first zero byte and never past
// the reply area (a reply that fills it without a zero is taken whole).
std::string customReplyText(const DevCustomCmd& cmd);

} // namespace vyr

// CmsAddressMemory: the CMS address and port that "SAVE" remembers and "GET"
// brings back, shared by every editor of one run and never written anywhere.
// The address is a dotted-quad text, empty until the first "SAVE"; the port is 0.
extern std::string g_strCmsAddress;
extern std::uint16_t g_usCmsPort;
