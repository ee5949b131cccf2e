// Locked terminals in the device list window: the lock on their rows, and the
// password question that comes before the editor or a Query gets their whole
// record. Without the password a locked terminal reports its record with the
// Wi-Fi and dial-up passwords blank; the editor must never show (and a Set
// never send) those blanks, so it opens only on a record read with the password.
#include "device_list_logic.h"

#include "password_store.h"
#include "sdk_calls.h"
#include "terminal_passwords.h"
#include "value_forms.h"

#include <cstring>

namespace vyr::ui {

void DeviceListLogic::markLock(int row, int number)
{
    const bool locked = number >= 0 && vyr::sdkCalls().isDeviceLocked(number) == 1;
    m_port->setRowMark(kListId, row, locked ? RowMark::Locked : RowMark::None);
}

void DeviceListLogic::refreshLockMarks()
{
    const int rows = m_port->rowCount(kListId);
    for (int row = 0; row < rows; ++row)
        markLock(row, vyr::parseDecimal(m_port->cellText(kListId, row, 0)));
}

void DeviceListLogic::OnNMClickDevList(int item)
{
    // A click on no row, on a row whose number has no slot (outside 0-127), or
    // on a slot that holds no record opens nothing: the editor only ever reads
    // a record that a terminal reported.
    if (item < 0 || item >= m_port->rowCount(kListId) || m_unlockPending)
        return;
    const int n = vyr::parseDecimal(m_port->cellText(kListId, item, 0));
    const DevInfo* slot = record(n);
    if (!slot)
        return;
    if (vyr::sdkCalls().isDeviceLocked(n) != 1) {
        runEditorOn(slot);
        return;
    }
    openLockedEditor(*slot);
}

void DeviceListLogic::openLockedEditor(const DevInfo& reported)
{
    if (m_unlockPending)
        return;
    // Its whole record is read with its password, into the terminal's slot
    // where it has one, and the editor opens on that.
    const vyr::TerminalRef terminal = vyr::terminalRef(reported);
    const int n = reported.iNo;
    readLockedRecord(terminal, [this, n, terminal](const DevInfo* full) {
        if (!full)
            return;
        if (full->iNo != n) {
            // Another terminal answers at that address now.
            vyr::sessionPasswords().release(terminal);
            m_port->showMessage("The terminal at " + terminal.address + " is no longer terminal " +
                                    std::to_string(n) + ". Search again.",
                                MessageKind::Warning);
            return;
        }
        if (hasRecord(n)) {
            std::memcpy(&m_devTable[static_cast<std::size_t>(n)], full, sizeof(DevInfo));
            runEditorOn(record(n));
        } else {
            const DevInfo copy = *full;
            runEditorOn(&copy);
        }
    });
}

void DeviceListLogic::readLockedRecord(const vyr::TerminalRef& terminal,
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
            reportOutcome("Password", terminal.address, result, CommandKind::Query);
            m_port->showMessage(vyr::accessOutcomeText(result, terminal.address), MessageKind::Warning);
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
    // window stays live meanwhile. Its answer may come before read returns or
    // later; once the window has gone it reaches nothing.
    m_unlockPending = true;
    vyr::passwordStore().read(vyr::keyringKey(terminal), [this, alive = std::weak_ptr<int>(m_alive), terminal,
                                                          done](vyr::StoredPassword stored) {
        if (alive.expired()) {
            stored.password.wipe();
            return;
        }
        m_unlockPending = false;
        vyr::SessionPasswords& session = vyr::sessionPasswords();
        const bool keyring = stored.status != vyr::StoredPassword::Status::NoKeyring;
        if (stored.status == vyr::StoredPassword::Status::Found) {
            session.markSaved(terminal, true);
            DevInfo record{};
            const int result = vyr::unlockAndRead(terminal, stored.password, record);
            stored.password.wipe();
            reportOutcome("Password", terminal.address, result, CommandKind::Query);
            if (result == KORV_OK) {
                // Kept on this computer, so kept for the session as well.
                session.remember(terminal);
                done(&record);
                return;
            }
            if (result != KORV_ERR_WRONG_PASSWORD) {
                m_port->showMessage(vyr::accessOutcomeText(result, terminal.address), MessageKind::Warning);
                done(nullptr);
                return;
            }
            m_port->showMessage("The password saved on this computer for the terminal at " +
                                    terminal.address + " is no longer accepted.",
                                MessageKind::Warning);
        }
        askForPassword(terminal, keyring, done);
    });
}

void DeviceListLogic::askForPassword(const vyr::TerminalRef& terminal, bool keyringAvailable,
                                     const std::function<void(const DevInfo*)>& done)
{
    PasswordQuestion question;
    question.terminal = "Terminal " + std::to_string(terminal.number) + " at " + terminal.address;
    question.keyringAvailable = keyringAvailable;
    DevInfo record{};
    PasswordAnswer answer;
    for (;;) {
        answer = m_port->askPassword(std::move(question));
        if (!answer.accepted) {
            done(nullptr);
            return;
        }
        const int result = vyr::unlockAndRead(terminal, answer.password, record);
        reportOutcome("Password", terminal.address, result, CommandKind::Query);
        if (result == KORV_OK)
            break;
        m_port->showMessage(vyr::accessOutcomeText(result, terminal.address), MessageKind::Warning);
        if (!vyr::unauthenticatedRefusal(result)) {
            answer.password.wipe();
            done(nullptr);
            return;
        }
        // After a refusal nobody can authenticate (a wrong password, a wait),
        // the password typed is put back into the field: the answer may be forged.
        question = PasswordQuestion{};
        question.terminal = "Terminal " + std::to_string(terminal.number) + " at " + terminal.address;
        question.keyringAvailable = keyringAvailable;
        question.typed = std::move(answer.password);
    }
    vyr::SessionPasswords& session = vyr::sessionPasswords();
    if (answer.rememberForSession || answer.rememberOnComputer)
        session.remember(terminal);
    else
        session.stopRemembering(terminal); // a password remembered before, kept after a refusal, is replaced
    if (answer.rememberOnComputer) {
        vyr::passwordStore().write(vyr::keyringKey(terminal), answer.password);
        session.markSaved(terminal, true);
    }
    answer.password.wipe();
    done(&record);
}

} // namespace vyr::ui
