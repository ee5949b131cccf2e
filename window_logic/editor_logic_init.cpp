// What the editor shows when it opens (the lists, the defaults and the record
// it was opened on) and the three lists that react to the user's choice.
#include "editor_logic.h"
#include "editor_logic_ids.h"

#include "choice_lists.h"
#include "field_text.h"
#include "value_forms.h"
#include "wifi_set.h"

#include <span>

namespace vyr::ui {

using namespace editor_ids;

namespace {

constexpr std::int16_t kDefaultPort = 6608;

template <std::size_t N> std::uint32_t recordAddress(const char (&field)[N])
{
    return vyr::hostAddressFromText(vyr::readFieldText(field));
}

std::vector<std::string> entriesOf(std::span<const char* const> entries)
{
    return {entries.begin(), entries.end()};
}

} // namespace

void EditorLogic::onInitDialog()
{
    DialogPort& p = port();
    // The Wi-Fi and dial-up passwords show as dots, so they are not read off
    // the screen over a technician's shoulder.
    for (int id : {kIdWifiPasswd, kIdUserPasswd})
        p.makeSecret(id);
    UpdateData(false);

    // Filling a list selects nothing; every list is given its selection (or
    // none) explicitly.
    p.setEntries(kIdTimeZone, vyr::choices::timeZoneEntries());
    p.select(kIdTimeZone, vyr::choices::kDefaultTimeZone);

    m_nPort = kDefaultPort;

    p.setEntries(kIdAddrType, entriesOf(vyr::choices::kAddrType));
    p.setEntries(kIdNetMode, entriesOf(vyr::choices::kNetMode));
    p.setEntries(kIdWorkMode, entriesOf(vyr::choices::kWorkMode));
    p.setEntries(kIdAuthMode, entriesOf(vyr::choices::kAuthMode));
    p.setEntries(kIdNetType, entriesOf(vyr::choices::kNetType));
    for (int id : {kIdAddrType, kIdNetMode, kIdWorkMode, kIdAuthMode, kIdNetType})
        p.select(id, -1);

    p.setChecked(kIdWifiDhcp, true);
    p.setChecked(kIdOsdDeviceNo, true);
    p.setChecked(kIdOsdChnName, false);
    p.setChecked(kIdOsdTime, true);
    p.setChecked(kIdOsdGps, true);
    p.setChecked(kIdOsdPlate, false);

    if (m_pDevInfo)
        fillFromRecord(*m_pDevInfo);

    // Offline there is no terminal for "Sync Time", "Reset All" and "发送" to reach.
    disableTerminalCommandsWhenOffline();

    UpdateData(false);
    // "Close", first in the keyboard order, has the focus when the window opens.
    p.setFocus(kIdClose);
}

void EditorLogic::fillFromRecord(const DevInfo& info)
{
    DialogPort& p = port();
    m_strNo = std::to_string(info.iNo);
    m_strDevNo = vyr::readFieldText(info.stBase.szDeviceNo);
    m_strCarPlate = vyr::readFieldText(info.stBase.szLicensePlate);
    p.select(kIdTimeZone, info.stBase.iTimeZone);

    // The same 16 bits: a port above 32767 shows as a negative number.
    m_nPort = static_cast<std::int16_t>(info.stCms.usPort);
    p.setAddress(kIdCmsIp, recordAddress(info.stCms.szIp));
    m_strDomain = vyr::readFieldText(info.stCms.szDomain);
    p.select(kIdAddrType, info.stCms.iAddressType);

    p.setAddress(kIdLocalIp, recordAddress(info.stLocalEth.szLocalIp));
    p.setAddress(kIdGateway, recordAddress(info.stLocalEth.szGateWay));
    p.setAddress(kIdMask, recordAddress(info.stLocalEth.szNetMask));
    m_strMac = vyr::readFieldText(info.stLocalEth.szMac);
    p.setChecked(kIdEthDhcp, info.stLocalEth.ucDhcpEnable != 0);

    m_strWifiExist = info.stWifi.uiWifiExist != 0 ? "Exist" : "No Exist";

    p.select(kIdNetMode, vyr::choices::netModePositionForCode(info.stNetMode.ucNetType));
    p.setChecked(kIdEnable808, info.stNetMode.ucEnableHR808 != 0);

    const vyr::WifiSet wifi = vyr::wifiSetFor(info, info.stWifi.ucWorkMode);
    p.select(kIdWorkMode, info.stWifi.ucWorkMode);
    // An authentication code the list does not have leaves the authentication
    // and the cipher list without a choice.
    const auto ciphers = vyr::choices::cipherEntriesForAuthCode(wifi.authMode);
    if (!ciphers.empty()) {
        p.select(kIdAuthMode, wifi.authMode);
        p.setEntries(kIdCryptType, entriesOf(ciphers));
        p.select(kIdCryptType, wifi.cryptType);
    }
    p.setChecked(kIdWifiDhcp, wifi.dhcpEnable != 0);
    m_strSSID = wifi.ssid;
    m_strWifiPasswd = wifi.passwd;

    p.select(kIdNetType, info.stMobileNet.ucMobileNetType);
    m_strApn = vyr::readFieldText(info.stMobileNet.szApn);
    m_strPhoneNo = vyr::readFieldText(info.stMobileNet.szPhoneNo);
    m_strUserName = vyr::readFieldText(info.stMobileNet.szUserName);
    m_strUserPasswd = vyr::readFieldText(info.stMobileNet.szUserPasswd);

    p.setChecked(kIdOsdDeviceNo, info.stOsd.ucDeviceNoEnable != 0);
    p.setChecked(kIdOsdChnName, info.stOsd.ucChnNameEnable != 0);
    p.setChecked(kIdOsdTime, info.stOsd.ucTimeEnable != 0);
    p.setChecked(kIdOsdGps, info.stOsd.ucGpsEnable != 0);
    p.setChecked(kIdOsdPlate, info.stOsd.ucLPlateEnable != 0);
}

void EditorLogic::OnCbnSelchangeAuthMode()
{
    DialogPort& p = port();
    p.setEntries(kIdCryptType, entriesOf(vyr::choices::cipherEntriesForChosenAuth(p.selection(kIdAuthMode))));
    p.select(kIdCryptType, 0);
}

void EditorLogic::OnCbnSelchangeNetType()
{
    const int position = port().selection(kIdNetType);
    if (position >= 0 && position < int(vyr::choices::kDialDefaults.size())) {
        const vyr::choices::DialDefaults& row = vyr::choices::kDialDefaults[position];
        m_strApn = row.apn;
        m_strPhoneNo = row.phoneNo;
        m_strUserName = row.user;
        m_strUserPasswd = row.user;
    }
    UpdateData(false);
}

void EditorLogic::OnCbnSelchangeWorkMode()
{
    DialogPort& p = port();
    const int position = p.selection(kIdWorkMode);
    // The slot is read again, so a record that arrived since the window
    // opened is what shows. The cipher code is not taken: the rebuilt list
    // starts at its first entry.
    if (m_pDevInfo) {
        const vyr::WifiSet wifi = vyr::wifiSetFor(*m_pDevInfo, position);
        p.select(kIdAuthMode, wifi.authMode);
        p.setChecked(kIdWifiDhcp, wifi.dhcpEnable != 0);
        m_strSSID = wifi.ssid;
        m_strWifiPasswd = wifi.passwd;
    }
    OnCbnSelchangeAuthMode();
    UpdateData(false);
}

} // namespace vyr::ui
