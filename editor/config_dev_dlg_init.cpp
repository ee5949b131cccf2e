// What the editor shows when it opens (the lists, the defaults and the record
// it was opened on) and the three lists that react to the user's choice.
#include "config_dev_dlg.h"
#include "editor_control_ids.h"

#include "choice_lists.h"
#include "field_text.h"
#include "ip_address_edit.h"
#include "value_forms.h"
#include "wifi_set.h"

#include <QCheckBox>
#include <QComboBox>

namespace {

using namespace editor_ids;

constexpr qint16 kDefaultPort = 6608;

// Record texts are 8-bit texts in the system's code page.
template <std::size_t N> QString recordText(const char (&field)[N])
{
    return QString::fromLocal8Bit(vyr::readFieldText(field));
}

template <std::size_t N> quint32 recordAddress(const char (&field)[N])
{
    return vyr::hostAddressFromText(vyr::readFieldText(field));
}

template <class Entries> void appendEntries(QComboBox* list, const Entries& entries)
{
    for (const char* entry : entries)
        list->addItem(QString::fromUtf8(entry));
}

} // namespace

bool CConfigDevDlg::OnInitDialog()
{
    m_bInitDone = true;
    UpdateData(false);

    // A list that gets its first entry selects it by itself; every list below
    // is therefore given its selection (or none) explicitly after filling.
    for (const std::string& entry : vyr::choices::timeZoneEntries())
        m_cbTimeZone->addItem(QString::fromStdString(entry));
    selectPosition(m_cbTimeZone, vyr::choices::kDefaultTimeZone);

    m_nPort = kDefaultPort;

    for (int code = 0; code < int(vyr::choices::kAddrType.size()); ++code)
        m_cbAddrType->insertItem(code, QString::fromUtf8(vyr::choices::kAddrType[code]), code);
    selectPosition(m_cbAddrType, -1);
    appendEntries(m_cbNetMode, vyr::choices::kNetMode);
    selectPosition(m_cbNetMode, -1);
    appendEntries(m_cbWorkMode, vyr::choices::kWorkMode);
    selectPosition(m_cbWorkMode, -1);
    appendEntries(m_cbAuthMode, vyr::choices::kAuthMode);
    selectPosition(m_cbAuthMode, -1);
    appendEntries(m_cbNetType, vyr::choices::kNetType);
    selectPosition(m_cbNetType, -1);

    checkBox(kIdWifiDhcp)->setChecked(true);
    checkBox(kIdOsdDeviceNo)->setChecked(true);
    checkBox(kIdOsdChnName)->setChecked(false);
    checkBox(kIdOsdTime)->setChecked(true);
    checkBox(kIdOsdGps)->setChecked(true);
    checkBox(kIdOsdPlate)->setChecked(false);

    if (m_pDevInfo)
        fillFromRecord(*m_pDevInfo);

    // Offline there is no terminal for "Sync Time", "Reset All" and "发送" to reach.
    disableTerminalCommandsWhenOffline();

    UpdateData(false);
    // "Close", first in the keyboard order, has the focus when the window opens.
    control(kIdClose)->setFocus(Qt::OtherFocusReason);
    return true;
}

void CConfigDevDlg::fillFromRecord(const DevInfo& info)
{
    m_strNo = QString::number(info.iNo);
    m_strDevNo = recordText(info.stBase.szDeviceNo);
    m_strCarPlate = recordText(info.stBase.szLicensePlate);
    selectPosition(m_cbTimeZone, info.stBase.iTimeZone);

    // The same 16 bits: a port above 32767 shows as a negative number.
    m_nPort = static_cast<qint16>(info.stCms.usPort);
    m_ipCmsIp->setAddress(recordAddress(info.stCms.szIp));
    m_strDomain = recordText(info.stCms.szDomain);
    selectPosition(m_cbAddrType, info.stCms.iAddressType);

    m_ipLocalIp->setAddress(recordAddress(info.stLocalEth.szLocalIp));
    m_ipGateway->setAddress(recordAddress(info.stLocalEth.szGateWay));
    m_ipMask->setAddress(recordAddress(info.stLocalEth.szNetMask));
    m_strMac = recordText(info.stLocalEth.szMac);
    checkBox(kIdEthDhcp)->setChecked(info.stLocalEth.ucDhcpEnable != 0);

    m_strWifiExist = info.stWifi.uiWifiExist != 0 ? QStringLiteral("Exist") : QStringLiteral("No Exist");

    selectPosition(m_cbNetMode, vyr::choices::netModePositionForCode(info.stNetMode.ucNetType));
    m_chkEnable808->setChecked(info.stNetMode.ucEnableHR808 != 0);

    const vyr::WifiSet wifi = vyr::wifiSetFor(info, info.stWifi.ucWorkMode);
    selectPosition(m_cbWorkMode, info.stWifi.ucWorkMode);
    // An authentication code the list does not have leaves the authentication
    // and the cipher list without a choice.
    const auto ciphers = vyr::choices::cipherEntriesForAuthCode(wifi.authMode);
    if (!ciphers.empty()) {
        selectPosition(m_cbAuthMode, wifi.authMode);
        appendEntries(m_cbCryptType, ciphers);
        selectPosition(m_cbCryptType, wifi.cryptType);
    }
    checkBox(kIdWifiDhcp)->setChecked(wifi.dhcpEnable != 0);
    m_strSSID = QString::fromLocal8Bit(wifi.ssid);
    m_strWifiPasswd = QString::fromLocal8Bit(wifi.passwd);

    selectPosition(m_cbNetType, info.stMobileNet.ucMobileNetType);
    m_strApn = recordText(info.stMobileNet.szApn);
    m_strPhoneNo = recordText(info.stMobileNet.szPhoneNo);
    m_strUserName = recordText(info.stMobileNet.szUserName);
    m_strUserPasswd = recordText(info.stMobileNet.szUserPasswd);

    checkBox(kIdOsdDeviceNo)->setChecked(info.stOsd.ucDeviceNoEnable != 0);
    checkBox(kIdOsdChnName)->setChecked(info.stOsd.ucChnNameEnable != 0);
    checkBox(kIdOsdTime)->setChecked(info.stOsd.ucTimeEnable != 0);
    checkBox(kIdOsdGps)->setChecked(info.stOsd.ucGpsEnable != 0);
    checkBox(kIdOsdPlate)->setChecked(info.stOsd.ucLPlateEnable != 0);
}

void CConfigDevDlg::OnCbnSelchangeAuthMode()
{
    m_cbCryptType->clear();
    appendEntries(m_cbCryptType, vyr::choices::cipherEntriesForChosenAuth(m_cbAuthMode->currentIndex()));
    selectPosition(m_cbCryptType, 0);
}

void CConfigDevDlg::OnCbnSelchangeNetType()
{
    const int position = m_cbNetType->currentIndex();
    if (position >= 0 && position < int(vyr::choices::kDialDefaults.size())) {
        const vyr::choices::DialDefaults& row = vyr::choices::kDialDefaults[position];
        m_strApn = QString::fromUtf8(row.apn);
        m_strPhoneNo = QString::fromUtf8(row.phoneNo);
        m_strUserName = QString::fromUtf8(row.user);
        m_strUserPasswd = QString::fromUtf8(row.user);
    }
    UpdateData(false);
}

void CConfigDevDlg::OnCbnSelchangeWorkMode()
{
    const int position = m_cbWorkMode->currentIndex();
    // The slot is read again, so a record that arrived since the window
    // opened is what shows. The cipher code is not taken: the rebuilt list
    // starts at its first entry.
    if (m_pDevInfo) {
        const vyr::WifiSet wifi = vyr::wifiSetFor(*m_pDevInfo, position);
        selectPosition(m_cbAuthMode, wifi.authMode);
        checkBox(kIdWifiDhcp)->setChecked(wifi.dhcpEnable != 0);
        m_strSSID = QString::fromLocal8Bit(wifi.ssid);
        m_strWifiPasswd = QString::fromLocal8Bit(wifi.passwd);
    }
    OnCbnSelchangeAuthMode();
    UpdateData(false);
}
