/*
 * Copies one of the record's two Wi-Fi settings into a WifiSet that owns its strings. Both
 * branches must fill the same five fields, since one left out would keep its default of empty or
 * 0.
 */
#include "wifi_set.h"

#include "field_text.h"

namespace vyr {

WifiSet wifiSetFor(const DevInfo& info, int workMode)
{
    WifiSet set;
    if (workMode == kWorkModeAp) {
        set.ssid = readFieldText(info.szApSsid);
        set.passwd = readFieldText(info.szApPasswd);
        set.authMode = info.ucApAuthMode;
        set.cryptType = info.ucApCryptType;
        set.dhcpEnable = info.ucApDhcpEnable;
    } else {
        set.ssid = readFieldText(info.stWifi.szSsid);
        set.passwd = readFieldText(info.stWifi.szPasswd);
        set.authMode = info.stWifi.ucAuthMode;
        set.cryptType = info.stWifi.ucCryptType;
        set.dhcpEnable = info.stWifi.ucDhcpEnable;
    }
    return set;
}

} // namespace vyr
