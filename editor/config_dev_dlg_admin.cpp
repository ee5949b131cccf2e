// The terminal's own password, from the editor's context menu. A locked
// terminal asks for this password before it is read in full or changed; the
// administrator sets it on an open terminal, changes it, or removes it, each
// time proving the current one where there is one.
#include "config_dev_dlg.h"

#include "admin_password_dialog.h"
#include "message_box.h"
#include "sdk_calls.h"
#include "terminal_passwords.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace {

// Used only after KORV_OK, as the text of the closing message box. The switch names each change
// without a default; the return after it covers a value outside the enumeration with an empty
// text.
QString doneText(vyr::AdminChange change, const QString& address)
{
    switch (change) {
    case vyr::AdminChange::Set:
        return QStringLiteral("The terminal at %1 is locked now: it asks for this password.").arg(address);
    case vyr::AdminChange::Change:
        return QStringLiteral("The password of the terminal at %1 is changed.").arg(address);
    case vyr::AdminChange::Remove:
        return QStringLiteral("The terminal at %1 is open now: it asks for no password.").arg(address);
    }
    return QString();
}

// Gives reportOutcome the command part of its status text, for success and failure alike.
QString commandName(vyr::AdminChange change)
{
    switch (change) {
    case vyr::AdminChange::Set:
        return QStringLiteral("Set terminal password");
    case vyr::AdminChange::Change:
        return QStringLiteral("Change terminal password");
    case vyr::AdminChange::Remove:
        return QStringLiteral("Remove terminal password");
    }
    return QString();
}

} // namespace

// The runner is used for both the password dialog and the open-key question; an empty one brings
// back exec().
void CConfigDevDlg::setModalRunner(ModalRunner runner)
{
    m_modalRunner = std::move(runner);
}

// The menu and its actions are built on the first call and reused, with the dialog as parent,
// while the enabled states are worked out anew on each call.
QMenu* CConfigDevDlg::terminalMenu()
{
    if (!m_terminalMenu) {
        m_terminalMenu = new QMenu(this);
        connect(m_terminalMenu->addAction(QStringLiteral("Set terminal password...")), &QAction::triggered,
                this, &CConfigDevDlg::OnSetTerminalPassword);
        connect(m_terminalMenu->addAction(QStringLiteral("Change terminal password...")), &QAction::triggered,
                this, &CConfigDevDlg::OnChangeTerminalPassword);
        connect(m_terminalMenu->addAction(QStringLiteral("Remove terminal password...")), &QAction::triggered,
                this, &CConfigDevDlg::OnRemoveTerminalPassword);
    }
    // Offline there is no terminal; an open terminal can only be locked, a
    // locked one only changed or opened.
    const int lock = (m_bOffline || !m_pDevInfo) ? -1 : vyr::sdkCalls().isDeviceLocked(m_pDevInfo->iNo);
    // The items are addressed by position, so the indexes below hold only while the actions are
    // added in the order Set, Change, Remove.
    const QList<QAction*> items = m_terminalMenu->actions();
    // With lock 0 only Set is enabled, with 1 only Change and Remove; -1 matches neither test and
    // leaves all three disabled.
    items.at(0)->setEnabled(lock == 0);
    items.at(1)->setEnabled(lock == 1);
    items.at(2)->setEnabled(lock == 1);
    return m_terminalMenu;
}

void CConfigDevDlg::contextMenuEvent(QContextMenuEvent* event)
{
    terminalMenu()->exec(event->globalPos());
}

void CConfigDevDlg::OnSetTerminalPassword()
{
    changeTerminalPassword(vyr::AdminChange::Set);
}

void CConfigDevDlg::OnChangeTerminalPassword()
{
    changeTerminalPassword(vyr::AdminChange::Change);
}

void CConfigDevDlg::OnRemoveTerminalPassword()
{
    changeTerminalPassword(vyr::AdminChange::Remove);
}

// The three handlers differ only in the change they pass here. The steps run in order: ask for the
// passwords, apply the change, wipe the secrets, report.
void CConfigDevDlg::changeTerminalPassword(vyr::AdminChange change)
{
    // The handlers are public and can be called without the menu, so its condition is tested again
    // before the record is dereferenced.
    if (m_bOffline || !m_pDevInfo)
        return;
    const vyr::TerminalRef terminal = vyr::terminalRef(*m_pDevInfo);
    const QString addressText = QString::fromStdString(terminal.address);

    vyr::AdminPasswordDialog dialog(
        change, QStringLiteral("terminal %1 at %2").arg(terminal.number).arg(addressText), this);
    // The result is read right after this call, so a runner has to finish the dialog before it
    // returns.
    if (m_modalRunner)
        m_modalRunner(dialog);
    else
        dialog.exec();
    // A dialog that was never finished still has the result Rejected and counts as cancelled;
    // nothing has been taken from it yet.
    if (dialog.result() != QDialog::Accepted)
        return;
    vyr::SecretBytes current = dialog.takeCurrent();
    vyr::SecretBytes next = dialog.takeNext();
    vyr::SecretBytes setupCode = dialog.takeSetupCode();
    // Asked before a first password goes under the open key; No is the default.
    const auto consent = [&](int why) {
        QMessageBox question(QMessageBox::Warning, QStringLiteral("Vyr_Config"),
                             QString::fromStdString(vyr::openKeyQuestion(why, addressText.toStdString())), QMessageBox::Yes | QMessageBox::No, this);
        question.setDefaultButton(QMessageBox::No);
        if (m_modalRunner)
            m_modalRunner(question);
        else
            question.exec();
        // If no button was clicked, clickedButton() is null and the answer is no.
        return question.clickedButton() == question.button(QMessageBox::Yes);
    };
    // A null pointer marks the password a change does not have: Set has no current one, Remove no
    // next one.
    const int result =
        vyr::applyAdminChange(change, terminal, change == vyr::AdminChange::Set ? nullptr : &current,
                              change == vyr::AdminChange::Remove ? nullptr : &next, &setupCode, consent);
    // Wiped before any outcome is shown, so the secrets do not stay in memory while a message box
    // waits for the user.
    current.wipe();
    next.wipe();
    setupCode.wipe();
    reportOutcome(commandName(change), result);
    if (result == KORV_OK)
        vyr::showMessage(this, doneText(change, addressText), QMessageBox::Information);
    else
        vyr::showMessage(this, QString::fromStdString(vyr::accessOutcomeText(result, addressText.toStdString())),
                         QMessageBox::Warning);
}
