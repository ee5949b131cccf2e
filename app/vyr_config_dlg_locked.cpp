// Locked terminals in the device list window: the lock on their rows, and the
// password question that comes before the editor or a Query gets their whole
// record. Without the password a locked terminal reports its record with the
// Wi-Fi and dial-up passwords blank; the editor must never show (and a Set
// never send) those blanks, so it opens only on a record read with the password.
#include "vyr_config_dlg.h"

#include "command_outcome.h"
#include "lock_icon.h"
#include "message_box.h"
#include "password_dialog.h"
#include "password_store.h"
#include "secret_text.h"
#include "terminal_passwords.h"
#include "sdk_calls.h"
#include "value_forms.h"

#include <QLineEdit>
#include <QPointer>
#include <QTreeWidget>

#include <memory>

namespace {

QString lockTip()
{
    return QStringLiteral(
        "Locked: this terminal asks for its password before its settings are read in full or "
        "changed.");
}

QString addressText(const vyr::TerminalRef& terminal)
{
    return QString::fromStdString(terminal.address);
}

} // namespace

void CVyr_ConfigDlg::markLock(QTreeWidgetItem* row, int number) const
{
    const bool locked = number >= 0 && vyr::sdkCalls().isDeviceLocked(number) == 1;
    row->setIcon(0, locked ? vyr::lockIcon() : QIcon());
    const QString tip = locked ? lockTip() : QString();
    for (int column = 0; column < 3; ++column)
        row->setToolTip(column, tip);
}

void CVyr_ConfigDlg::refreshLockMarks()
{
    for (int i = 0; i < m_listDev->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_listDev->topLevelItem(i);
        markLock(row, vyr::parseDecimal(row->text(0).toLocal8Bit().toStdString()));
    }
}

void CVyr_ConfigDlg::readLockedRecord(const vyr::TerminalRef& terminal,
                                      std::function<void(const DevInfo*)> done)
{
    vyr::SessionPasswords& session = vyr::sessionPasswords();
    if (session.remembered(terminal)) {
        DevInfo record{};
        const int result = vyr::sdkCalls().searchDeviceByIp(terminal.address.c_str(), &record);
        if (result == KORV_OK) {
            done(&record);
            return;
        }
        if (result != KORV_ERR_WRONG_PASSWORD && result != KORV_ERR_PASSWORD_NEEDED &&
            result != KORV_ERR_TRY_LATER) {
            reportOutcome(QStringLiteral("Password"), addressText(terminal), result, vyr::CommandKind::Query);
            vyr::showMessage(this, QString::fromStdString(vyr::accessOutcomeText(result, terminal.address)),
                             QMessageBox::Warning);
            done(nullptr);
            return;
        }
        // The terminal's password may have changed since: ask again. A wrong
        // password or a wait is an unauthenticated answer (it may be forged),
        // so the remembered password is kept until another one is typed.
        if (!vyr::unauthenticatedRefusal(result))
            session.drop(terminal);
    }

    // The keyring first; it may take a moment (or never answer), and the
    // window stays live meanwhile.
    m_unlockPending = true;
    vyr::passwordStore().read(
        vyr::keyringKey(terminal), [this, alive = QPointer<CVyr_ConfigDlg>(this), terminal, done](vyr::StoredPassword stored) {
            if (!alive)
                return;
            m_unlockPending = false;
            vyr::SessionPasswords& session = vyr::sessionPasswords();
            const bool keyring = stored.status != vyr::StoredPassword::Status::NoKeyring;
            if (stored.status == vyr::StoredPassword::Status::Found) {
                session.markSaved(terminal, true);
                DevInfo record{};
                const int result = vyr::unlockAndRead(terminal, stored.password, record);
                stored.password.wipe();
                reportOutcome(QStringLiteral("Password"), addressText(terminal), result,
                              vyr::CommandKind::Query);
                if (result == KORV_OK) {
                    // Kept on this computer, so kept for the session as well.
                    session.remember(terminal);
                    done(&record);
                    return;
                }
                if (result != KORV_ERR_WRONG_PASSWORD) {
                    vyr::showMessage(this, QString::fromStdString(vyr::accessOutcomeText(result, terminal.address)),
                                     QMessageBox::Warning);
                    done(nullptr);
                    return;
                }
                vyr::showMessage(
                    this,
                    QStringLiteral("The password saved on this computer for the terminal at %1 is no "
                                   "longer accepted.")
                        .arg(addressText(terminal)),
                    QMessageBox::Warning);
            }
            askForPassword(terminal, keyring, done);
        });
}

void CVyr_ConfigDlg::askForPassword(const vyr::TerminalRef& terminal, bool keyringAvailable,
                                    const std::function<void(const DevInfo*)>& done)
{
    const QString name = QStringLiteral("Terminal %1 at %2").arg(terminal.number).arg(addressText(terminal));
    vyr::SecretBytes password;
    DevInfo record{};
    std::unique_ptr<vyr::PasswordDialog> dialog;
    for (;;) {
        dialog = std::make_unique<vyr::PasswordDialog>(name, keyringAvailable, this);
        // After a refusal nobody can authenticate (a wrong password, a wait),
        // the password typed is kept in the field: the answer may be forged.
        if (!password.empty()) {
            // The field shares this text's buffer; the dialog wipes it when it goes.
            dialog->passwordEdit()->setText(vyr::secretText(password));
            password.wipe();
        }
        runModal(*dialog);
        if (dialog->result() != QDialog::Accepted) {
            done(nullptr);
            return;
        }
        password = dialog->takePassword();
        const int result = vyr::unlockAndRead(terminal, password, record);
        reportOutcome(QStringLiteral("Password"), addressText(terminal), result, vyr::CommandKind::Query);
        if (result == KORV_OK)
            break;
        vyr::showMessage(this, QString::fromStdString(vyr::accessOutcomeText(result, terminal.address)), QMessageBox::Warning);
        if (!vyr::unauthenticatedRefusal(result)) {
            password.wipe();
            done(nullptr);
            return;
        }
    }
    vyr::SessionPasswords& session = vyr::sessionPasswords();
    if (dialog->rememberForSession() || dialog->rememberOnComputer())
        session.remember(terminal);
    else
        session.stopRemembering(terminal); // a password remembered before, kept after a refusal, is replaced
    if (dialog->rememberOnComputer()) {
        vyr::passwordStore().write(vyr::keyringKey(terminal), password);
        session.markSaved(terminal, true);
    }
    password.wipe();
    done(&record);
}
