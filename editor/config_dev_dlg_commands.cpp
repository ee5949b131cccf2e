// The seven section "Set" buttons with offline staging, and the maintenance
// commands: Sync Time, Reset All, the custom command console, SAVE and GET.
//
// The handlers only read the widgets; the record bytes are made below them
// (core/command_records). Records live in the handler's own memory and are
// released as soon as the library call returns.
#include "config_dev_dlg.h"
#include "editor_control_ids.h"
#include "local_text.h"

#include "command_records.h"
#include "field_text.h"
#include "ip_address_edit.h"
#include "message_box.h"
#include "sdk_calls.h"
#include "value_forms.h"
#include "window_history.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <string>

namespace {

using namespace editor_ids;

int switchState(const QCheckBox* box)
{
    return box->isChecked() ? 1 : 0;
}

// The terminal's device ID for the history: the record's, as the window listed it.
std::string deviceIdOf(const CConfigDevDlg& dlg)
{
    return dlg.m_pDevInfo ? vyr::readFieldText(dlg.m_pDevInfo->stBase.szDeviceNo) : std::string();
}

// Every command the editor sends goes through here: the history keeps it, and
// the status line tells what became of it.
void send(CConfigDevDlg& dlg, const char* command, DevConfigCmd& cmd)
{
    const int result = vyr::sdkCalls().configDevice(&cmd, 0);
    vyr::fleet::recordWindowCommand(cmd, deviceIdOf(dlg), result);
    dlg.reportOutcome(QString::fromUtf8(command), result);
}

template <class Payload>
void sendSection(CConfigDevDlg& dlg, const char* command, ConfigCmdType type, Payload payload)
{
    DevConfigCmd cmd = vyr::makeConfigCmd(local8(dlg.m_strNo), type, &payload);
    send(dlg, command, cmd);
}

// Offline, a Set button only marks its section for "Save Config" and is
// disabled for the rest of the editor's life: nothing is read or sent.
bool stageWhenOffline(CConfigDevDlg& dlg, bool& stagedFlag, int buttonId)
{
    if (!dlg.m_bOffline)
        return false;
    stagedFlag = true;
    dlg.control(buttonId)->setEnabled(false);
    return true;
}

} // namespace

void CConfigDevDlg::OnBnClickedSetBase()
{
    if (stageWhenOffline(*this, m_bStageBase, kIdSetBase))
        return;
    UpdateData(true);
    const vyr::BaseInfoValues values{local8(m_strDevNo), m_cbTimeZone->currentIndex(), local8(m_strCarPlate)};
    // An over-long device ID or plate is refused rather than cut, so the
    // terminal never gets a mangled plate (or half a character).
    const std::string problem = vyr::baseInfoTooLongMessage(values);
    if (!problem.empty()) {
        vyr::showMessage(this, QString::fromStdString(problem), QMessageBox::Warning);
        const bool idTooLong = values.deviceNo.size() >= sizeof(BaseInfoParam::szDeviceNo);
        auto* field = controlAs<QLineEdit>(idTooLong ? kIdDevNo : kIdCarPlate);
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        return;
    }
    sendSection(*this, "Base Set", CFG_BASE_INFO, vyr::makeBaseInfoParam(values));
}

void CConfigDevDlg::OnBnClickedSetCms()
{
    if (stageWhenOffline(*this, m_bStageCms, kIdSetCms))
        return;
    UpdateData(true);
    sendSection(*this, "CMS Set", CFG_CMS,
                vyr::makeCmsParam(
                    {m_cbAddrType->currentIndex(), m_ipCmsIp->address(), local8(m_strDomain), m_nPort}));
}

void CConfigDevDlg::OnBnClickedSetEth0()
{
    if (stageWhenOffline(*this, m_bStageEth0, kIdSetEth0))
        return;
    UpdateData(true);
    sendSection(*this, "LocalNet Set", CFG_LOCAL_ETH0,
                vyr::makeLocalEthParam({switchState(checkBox(kIdEthDhcp)), m_ipLocalIp->address(),
                                        m_ipMask->address(), m_ipGateway->address(), local8(m_strMac)}));
}

void CConfigDevDlg::OnBnClickedSetWifi()
{
    if (stageWhenOffline(*this, m_bStageWifi, kIdSetWifi))
        return;
    UpdateData(true);
    sendSection(*this, "Wifi Set", CFG_WIFI,
                vyr::makeWifiParam({m_cbWorkMode->currentIndex(), m_cbAuthMode->currentIndex(),
                                    m_cbCryptType->currentIndex(), switchState(checkBox(kIdWifiDhcp)),
                                    local8(m_strSSID), local8(m_strWifiPasswd)}));
}

void CConfigDevDlg::OnBnClickedSetMobile()
{
    if (stageWhenOffline(*this, m_bStageMobile, kIdSetMobile))
        return;
    UpdateData(true);
    sendSection(*this, "3G/4G Set", CFG_MOBILE_NET,
                vyr::makeMobileNetParam({m_cbNetType->currentIndex(), local8(m_strApn), local8(m_strPhoneNo),
                                         local8(m_strUserName), local8(m_strUserPasswd)}));
}

void CConfigDevDlg::OnBnClickedSetOsd()
{
    if (stageWhenOffline(*this, m_bStageOsd, kIdSetOsd))
        return;
    UpdateData(true);
    sendSection(*this, "OSD Set", CFG_OSD,
                vyr::makeOsdParam({switchState(checkBox(kIdOsdDeviceNo)),
                                   switchState(checkBox(kIdOsdChnName)), switchState(checkBox(kIdOsdTime)),
                                   switchState(checkBox(kIdOsdGps)), switchState(checkBox(kIdOsdPlate))}));
}

void CConfigDevDlg::OnBnClickedSetNetMode()
{
    if (stageWhenOffline(*this, m_bStageNetMode, kIdSetNetMode))
        return;
    UpdateData(true);
    sendSection(*this, "NetMode Set", CFG_NET_MODE,
                vyr::makeNetModeParam({m_cbNetMode->currentIndex(), switchState(m_chkEnable808)}));
}

void CConfigDevDlg::disableTerminalCommandsWhenOffline()
{
    if (!m_bOffline)
        return;
    for (int id : {kIdSyncTime, kIdResetAll, kIdSendCustom})
        control(id)->setEnabled(false);
}

void CConfigDevDlg::OnBnClickedSyncTime()
{
    // Offline the device number is empty and would name terminal 0, which the
    // user never opened.
    if (m_bOffline)
        return;
    sendSection(*this, "Sync Time", CFG_SYNC_TIME, vyr::makeSyncTimeParam(vyr::syncTimeClock()()));
}

void CConfigDevDlg::OnBnClickedResetAll()
{
    if (m_bOffline)
        return;
    DevConfigCmd cmd = vyr::makeConfigCmd(local8(m_strNo), CFG_RESET_ALL, nullptr);
    send(*this, "Reset All", cmd);
}

void CConfigDevDlg::OnBnClickedSendCustom()
{
    if (m_bOffline)
        return;
    // A pull that stops at a bad field (the port) leaves the typed request
    // untaken: sending would send the previous request, and the push would
    // then overwrite what was typed with it. The prompt has said what to fix.
    if (!UpdateData(true))
        return;
    // 40 KiB: kept off the stack.
    auto cmd = std::make_unique<DevCustomCmd>();
    vyr::fillCustomCmd(*cmd, local8(m_strNo), local8(m_strCustomCmd));
    const int result = vyr::sdkCalls().customDevice(cmd.get(), 0);
    vyr::fleet::recordWindowCustom(*cmd, deviceIdOf(*this), result);
    if (result == KORV_OK)
        m_strCustomReply = QString::fromLocal8Bit(vyr::customReplyText(*cmd));
    UpdateData(false);
    reportOutcome(QStringLiteral("Custom command"), result, vyr::CommandKind::Request);
}

void CConfigDevDlg::OnBnClickedClearCustom()
{
    m_strCustomCmd.clear();
    m_strCustomReply.clear();
    UpdateData(false);
}

void CConfigDevDlg::OnBnClickedSaveCms()
{
    UpdateData(true);
    g_strCmsAddress = vyr::dottedQuad(m_ipCmsIp->address());
    g_usCmsPort = static_cast<std::uint16_t>(m_nPort);
}

void CConfigDevDlg::OnBnClickedGetCms()
{
    m_nPort = static_cast<qint16>(g_usCmsPort);
    // Before any SAVE the text is empty and converts to all ones (255.255.255.255).
    m_ipCmsIp->setAddress(vyr::hostAddressFromText(g_strCmsAddress));
    UpdateData(false);
}
