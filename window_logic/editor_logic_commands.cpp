// The seven section "Set" buttons with offline staging, and the maintenance
// commands: Sync Time, Reset All, the custom command console, SAVE and GET.
//
// The handlers only read the controls; the record bytes are made below them
// (core/command_records). Records live in the handler's own memory and are
// released as soon as the library call returns.
#include "editor_logic.h"
#include "editor_logic_ids.h"

#include "command_outcome.h"
#include "command_records.h"
#include "field_text.h"
#include "sdk_calls.h"
#include "value_forms.h"
#include "window_history.h"

#include <memory>
#include <string>

namespace vyr::ui {

using namespace editor_ids;

namespace {

// The terminal's device ID for the history: the record's, as the window listed it.
std::string deviceIdOf(const EditorLogic& editor)
{
    return editor.m_pDevInfo ? vyr::readFieldText(editor.m_pDevInfo->stBase.szDeviceNo) : std::string();
}

// Every command the editor sends goes through here: the history keeps it, and
// the status line tells what became of it.
void send(EditorLogic& editor, const char* command, DevConfigCmd& cmd)
{
    const int result = vyr::sdkCalls().configDevice(&cmd, 0);
    vyr::fleet::recordWindowCommand(cmd, deviceIdOf(editor), result);
    editor.reportOutcome(command, result);
}

template <class Payload>
void sendSection(EditorLogic& editor, const char* command, ConfigCmdType type, Payload payload)
{
    DevConfigCmd cmd = vyr::makeConfigCmd(editor.m_strNo, type, &payload);
    send(editor, command, cmd);
}

} // namespace

int EditorLogic::switchState(int checkBoxId) const
{
    return port().isChecked(checkBoxId) ? 1 : 0;
}

// Offline, a Set button only marks its section for "Save Config" and is
// disabled for the rest of the editor's life: nothing is read or sent.
bool EditorLogic::stageWhenOffline(bool& stagedFlag, int buttonId)
{
    if (!m_bOffline)
        return false;
    stagedFlag = true;
    port().setEnabled(buttonId, false);
    return true;
}

void EditorLogic::OnBnClickedSetBase()
{
    if (stageWhenOffline(m_bStageBase, kIdSetBase))
        return;
    UpdateData(true);
    const vyr::BaseInfoValues values{m_strDevNo, port().selection(kIdTimeZone), m_strCarPlate};
    // An over-long device ID or plate is refused rather than cut, so the
    // terminal never gets a mangled plate (or half a character).
    const std::string problem = vyr::baseInfoTooLongMessage(values);
    if (!problem.empty()) {
        port().showMessage(problem, MessageKind::Warning);
        const bool idTooLong = values.deviceNo.size() >= sizeof(BaseInfoParam::szDeviceNo);
        port().setFocus(idTooLong ? kIdDevNo : kIdCarPlate);
        return;
    }
    sendSection(*this, "Base Set", CFG_BASE_INFO, vyr::makeBaseInfoParam(values));
}

void EditorLogic::OnBnClickedSetCms()
{
    if (stageWhenOffline(m_bStageCms, kIdSetCms))
        return;
    UpdateData(true);
    sendSection(
        *this, "CMS Set", CFG_CMS,
        vyr::makeCmsParam({port().selection(kIdAddrType), port().address(kIdCmsIp), m_strDomain, m_nPort}));
}

void EditorLogic::OnBnClickedSetEth0()
{
    if (stageWhenOffline(m_bStageEth0, kIdSetEth0))
        return;
    UpdateData(true);
    sendSection(*this, "LocalNet Set", CFG_LOCAL_ETH0,
                vyr::makeLocalEthParam({switchState(kIdEthDhcp), port().address(kIdLocalIp),
                                        port().address(kIdMask), port().address(kIdGateway), m_strMac}));
}

void EditorLogic::OnBnClickedSetWifi()
{
    if (stageWhenOffline(m_bStageWifi, kIdSetWifi))
        return;
    UpdateData(true);
    sendSection(*this, "Wifi Set", CFG_WIFI,
                vyr::makeWifiParam({port().selection(kIdWorkMode), port().selection(kIdAuthMode),
                                    port().selection(kIdCryptType), switchState(kIdWifiDhcp), m_strSSID,
                                    m_strWifiPasswd}));
}

void EditorLogic::OnBnClickedSetMobile()
{
    if (stageWhenOffline(m_bStageMobile, kIdSetMobile))
        return;
    UpdateData(true);
    sendSection(*this, "3G/4G Set", CFG_MOBILE_NET,
                vyr::makeMobileNetParam(
                    {port().selection(kIdNetType), m_strApn, m_strPhoneNo, m_strUserName, m_strUserPasswd}));
}

void EditorLogic::OnBnClickedSetOsd()
{
    if (stageWhenOffline(m_bStageOsd, kIdSetOsd))
        return;
    UpdateData(true);
    sendSection(
        *this, "OSD Set", CFG_OSD,
        vyr::makeOsdParam({switchState(kIdOsdDeviceNo), switchState(kIdOsdChnName), switchState(kIdOsdTime),
                           switchState(kIdOsdGps), switchState(kIdOsdPlate)}));
}

void EditorLogic::OnBnClickedSetNetMode()
{
    if (stageWhenOffline(m_bStageNetMode, kIdSetNetMode))
        return;
    UpdateData(true);
    sendSection(*this, "NetMode Set", CFG_NET_MODE,
                vyr::makeNetModeParam({port().selection(kIdNetMode), switchState(kIdEnable808)}));
}

void EditorLogic::disableTerminalCommandsWhenOffline()
{
    if (!m_bOffline)
        return;
    for (int id : {kIdSyncTime, kIdResetAll, kIdSendCustom})
        port().setEnabled(id, false);
}

void EditorLogic::OnBnClickedSyncTime()
{
    // Offline the device number is empty and would name terminal 0, which the
    // user never opened.
    if (m_bOffline)
        return;
    sendSection(*this, "Sync Time", CFG_SYNC_TIME, vyr::makeSyncTimeParam(vyr::syncTimeClock()()));
}

void EditorLogic::OnBnClickedResetAll()
{
    if (m_bOffline)
        return;
    DevConfigCmd cmd = vyr::makeConfigCmd(m_strNo, CFG_RESET_ALL, nullptr);
    send(*this, "Reset All", cmd);
}

void EditorLogic::OnBnClickedSendCustom()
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
    vyr::fillCustomCmd(*cmd, m_strNo, m_strCustomCmd);
    const int result = vyr::sdkCalls().customDevice(cmd.get(), 0);
    vyr::fleet::recordWindowCustom(*cmd, deviceIdOf(*this), result);
    if (result == KORV_OK)
        m_strCustomReply = vyr::customReplyText(*cmd);
    UpdateData(false);
    reportOutcome("Custom command", result, vyr::CommandKind::Request);
}

void EditorLogic::OnBnClickedClearCustom()
{
    m_strCustomCmd.clear();
    m_strCustomReply.clear();
    UpdateData(false);
}

void EditorLogic::OnBnClickedSaveCms()
{
    UpdateData(true);
    g_strCmsAddress = vyr::dottedQuad(port().address(kIdCmsIp));
    g_usCmsPort = static_cast<std::uint16_t>(m_nPort);
}

void EditorLogic::OnBnClickedGetCms()
{
    m_nPort = static_cast<std::int16_t>(g_usCmsPort);
    // Before any SAVE the text is empty and converts to all ones (255.255.255.255).
    port().setAddress(kIdCmsIp, vyr::hostAddressFromText(g_strCmsAddress));
    UpdateData(false);
}

} // namespace vyr::ui
