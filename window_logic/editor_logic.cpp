// The editor's logic itself: opening, the command table, the data exchange
// between controls and members, and Enter.
#include "editor_logic.h"
#include "editor_logic_ids.h"

#include "command_outcome.h"
#include "sdk_calls.h"
#include "signed16_text.h"
#include "value_forms.h"

namespace vyr::ui {

using namespace vyr::ui::editor_ids;

namespace {

// The length of a text as a text field counts it: UTF-16 units, so a
// character beyond the basic plane counts twice, as the edit controls do.
int editLength(const std::string& utf8)
{
    // Counts lead bytes only. "é" (C3 A9) adds 1. A four-byte character such as F0 9F 98 80 adds
    // 2, since UTF-16 needs a surrogate pair for it.
    int units = 0;
    for (const unsigned char byte : utf8) {
        if ((byte & 0xC0) == 0x80)
            continue; // continuation byte
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

} // namespace

// The starting text of the custom command. It reaches its field with the first UpdateData(false),
// and each pull that gets that far replaces it with what the field holds.
EditorLogic::EditorLogic() : m_strCustomCmd("<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion></VariCfgSec>")
{
}

EditorLogic::~EditorLogic() = default;

// Keeps the pointer, not a copy, so the record must stay alive while the editor uses it.
// runEditorOn meets this because runChild returns only after the dialog has closed.
void EditorLogic::SetDevInfo(const DevInfo* pDevInfo)
{
    m_pDevInfo = pDevInfo;
}

// Called instead of SetDevInfo, before the dialog runs, when there is no terminal record to edit.
void EditorLogic::SetOffline()
{
    m_bOffline = true;
}

void EditorLogic::attach(DialogPort& port)
{
    m_port = &port;
}

void EditorLogic::onCommand(int id)
{
    switch (id) {
    case kIdSetBase:
        OnBnClickedSetBase();
        break;
    case kIdSetCms:
        OnBnClickedSetCms();
        break;
    case kIdSetEth0:
        OnBnClickedSetEth0();
        break;
    case kIdSetWifi:
        OnBnClickedSetWifi();
        break;
    case kIdAuthMode:
        OnCbnSelchangeAuthMode();
        break;
    case kIdSetMobile:
        OnBnClickedSetMobile();
        break;
    case kIdNetType:
        OnCbnSelchangeNetType();
        break;
    case kIdSaveCms:
        OnBnClickedSaveCms();
        break;
    case kIdGetCms:
        OnBnClickedGetCms();
        break;
    case kIdSaveConfig:
        ExportVariPara2XML();
        break;
    case kIdSetOsd:
        OnBnClickedSetOsd();
        break;
    case kIdLoadCfg:
        ImportVariParaFromXML();
        break;
    case kIdSetNetMode:
        OnBnClickedSetNetMode();
        break;
    case kIdWorkMode:
        OnCbnSelchangeWorkMode();
        break;
    case kIdResetAll:
        OnBnClickedResetAll();
        break;
    case kIdSendCustom:
        OnBnClickedSendCustom();
        break;
    case kIdSyncTime:
        OnBnClickedSyncTime();
        break;
    case kIdClearCustom:
        OnBnClickedClearCustom();
        break;
    default:
        break; // "Close" (2) is the dialog's Cancel: it closes without any exchange
    }
}

// Enter sends nothing to the terminal: the pull only moves the fields into the members.
bool EditorLogic::onOk()
{
    // Enter: pull first; the dialog stays open when the pull fails.
    return UpdateData(true);
}

void EditorLogic::onMenuCommand(unsigned command)
{
    switch (command) {
    case kMenuSetTerminalPassword:
        OnSetTerminalPassword();
        break;
    case kMenuChangeTerminalPassword:
        OnChangeTerminalPassword();
        break;
    case kMenuRemoveTerminalPassword:
        OnRemoveTerminalPassword();
        break;
    default:
        break;
    }
}

// With `save` true the controls are read into the members, with false the members are written to
// the controls. Fields go in the order written and nothing is rolled back, so after a failed pull
// the members before the failing field already hold the new texts.
bool EditorLogic::UpdateData(bool save)
{
    DialogPort& p = port();
    // A failed pull tells the user why, puts the focus on the field, and
    // stops: the members after it keep their values.
    const auto fail = [&p](int field, const std::string& prompt) {
        // The message box comes first; the focus is set once it has been dismissed, so the user
        // returns to the field at fault.
        p.showMessage(prompt, MessageKind::Warning);
        p.setFocus(field);
        return false;
    };
    const auto exchange = [&p, save](int id, std::string& member) {
        if (save)
            member = p.text(id);
        else
            p.setText(id, member);
    };

    exchange(kIdNo, m_strNo);
    exchange(kIdDevNo, m_strDevNo);
    exchange(kIdCarPlate, m_strCarPlate);

    if (save) {
        // A pull yields -32768 to 32767. A port above that shares its sixteen bits with a negative
        // number: 40000 corresponds to 40000 - 65536 = -25536.
        const std::optional<std::int16_t> value = vyr::scanSigned16(p.text(kIdPort));
        if (!value)
            return fail(kIdPort, "请输入一个整数。");
        m_nPort = *value;
    } else {
        p.setText(kIdPort, vyr::formatSigned16(m_nPort));
    }

    exchange(kIdMac, m_strMac);
    exchange(kIdWifiExist, m_strWifiExist);
    exchange(kIdSsid, m_strSSID);
    exchange(kIdWifiPasswd, m_strWifiPasswd);
    exchange(kIdApn, m_strApn);
    exchange(kIdPhoneNo, m_strPhoneNo);
    exchange(kIdUserName, m_strUserName);
    exchange(kIdUserPasswd, m_strUserPasswd);
    exchange(kIdDomain, m_strDomain);
    if (save) {
        // Checked after the exchange, so m_strDomain already holds the overlong text when this
        // fails. A text of exactly kDomainMaxChars units passes.
        if (editLength(m_strDomain) > kDomainMaxChars)
            return fail(kIdDomain, "输入的字符请不要多于 " + std::to_string(kDomainMaxChars) + " 个。");
    } else {
        p.setTextLimit(kIdDomain, kDomainMaxChars);
    }

    exchange(kIdCustomCmd, m_strCustomCmd);
    exchange(kIdCustomReply, m_strCustomReply);
    return true;
}

void EditorLogic::reportOutcome(const std::string& command, int result, vyr::CommandKind kind)
{
    port().showStatus(vyr::commandStatusText(command, terminalAddress(), result, kind));
}

void EditorLogic::reportOutcome(const std::string& command, int result)
{
    reportOutcome(command, result, vyr::CommandKind::Setting);
}

// Goes by m_strNo as last pulled or set, not by what the field shows now. If the lookup is absent
// or fails, the status line names the terminal by number, for example "terminal 5".
std::string EditorLogic::terminalAddress() const
{
    const std::int32_t number = vyr::parseDecimal(m_strNo);
    char address[32] = {};
    // The entry may be empty in the call table, so it is tested before it is called.
    const auto& lookUp = vyr::sdkCalls().deviceAddress;
    if (lookUp && lookUp(number, address, int(sizeof address)) == KORV_OK)
        return std::string(address);
    return "terminal " + std::to_string(number);
}

} // namespace vyr::ui
