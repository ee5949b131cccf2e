// The terminal's own password, from the editor's context menu. A locked
// terminal asks for this password before it is read in full or changed; the
// administrator sets it on an open terminal, changes it, or removes it, each
// time proving the current one where there is one.
#include "editor_logic.h"

#include "sdk_calls.h"
#include "terminal_passwords.h"

namespace vyr::ui {

namespace {

std::string doneText(vyr::AdminChange change, const std::string& address)
{
    switch (change) {
    case vyr::AdminChange::Set:
        return "The terminal at " + address + " is locked now: it asks for this password.";
    case vyr::AdminChange::Change:
        return "The password of the terminal at " + address + " is changed.";
    case vyr::AdminChange::Remove:
        return "The terminal at " + address + " is open now: it asks for no password.";
    }
    return {};
}

const char* commandName(vyr::AdminChange change)
{
    switch (change) {
    case vyr::AdminChange::Set:
        return "Set terminal password";
    case vyr::AdminChange::Change:
        return "Change terminal password";
    case vyr::AdminChange::Remove:
        return "Remove terminal password";
    }
    return "";
}

AdminQuestionKind questionKind(vyr::AdminChange change)
{
    switch (change) {
    case vyr::AdminChange::Set:
        return AdminQuestionKind::Set;
    case vyr::AdminChange::Change:
        return AdminQuestionKind::Change;
    case vyr::AdminChange::Remove:
        return AdminQuestionKind::Remove;
    }
    return AdminQuestionKind::Set;
}

} // namespace

std::vector<MenuItem> EditorLogic::contextMenu()
{
    // Offline there is no terminal; an open terminal can only be locked, a
    // locked one only changed or opened.
    const int lock = (m_bOffline || !m_pDevInfo) ? -1 : vyr::sdkCalls().isDeviceLocked(m_pDevInfo->iNo);
    return {
        {kMenuSetTerminalPassword, "Set terminal password...", lock == 0},
        {kMenuChangeTerminalPassword, "Change terminal password...", lock == 1},
        {kMenuRemoveTerminalPassword, "Remove terminal password...", lock == 1},
    };
}

void EditorLogic::OnSetTerminalPassword()
{
    changeTerminalPassword(vyr::AdminChange::Set);
}

void EditorLogic::OnChangeTerminalPassword()
{
    changeTerminalPassword(vyr::AdminChange::Change);
}

void EditorLogic::OnRemoveTerminalPassword()
{
    changeTerminalPassword(vyr::AdminChange::Remove);
}

void EditorLogic::changeTerminalPassword(vyr::AdminChange change)
{
    if (m_bOffline || !m_pDevInfo)
        return;
    const vyr::TerminalRef terminal = vyr::terminalRef(*m_pDevInfo);

    AdminPasswordAnswer answer = port().askAdminPasswords(
        {questionKind(change), "terminal " + std::to_string(terminal.number) + " at " + terminal.address});
    if (!answer.accepted)
        return;
    // Asked before a first password goes under the open key; No is the default.
    const auto consent = [&](int why) {
        return port().askYesNo(vyr::openKeyQuestion(why, terminal.address));
    };
    const int result = vyr::applyAdminChange(
        change, terminal, change == vyr::AdminChange::Set ? nullptr : &answer.current,
        change == vyr::AdminChange::Remove ? nullptr : &answer.next, &answer.setupCode, consent);
    answer.current.wipe();
    answer.next.wipe();
    answer.setupCode.wipe();
    reportOutcome(commandName(change), result);
    if (result == KORV_OK)
        port().showMessage(doneText(change, terminal.address), MessageKind::Information);
    else
        port().showMessage(vyr::accessOutcomeText(result, terminal.address), MessageKind::Warning);
}

} // namespace vyr::ui
