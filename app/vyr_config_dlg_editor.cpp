// Opening the parameter editor on a listed terminal or with no terminal.
#include "vyr_config_dlg.h"

#include "config_dev_dlg.h"
#include "message_box.h"
#include "sdk_calls.h"
#include "terminal_passwords.h"
#include "value_forms.h"

#include <QTreeWidget>
#include <cstring>

void CVyr_ConfigDlg::OnNMClickDevList(int item)
{
    // A click on no row, on a row whose number has no slot (outside 0-127), or
    // on a slot that holds no record opens nothing: the editor only ever reads
    // a record that a terminal reported.
    QTreeWidgetItem* row = m_listDev->topLevelItem(item);
    if (!row || m_unlockPending)
        return;
    const int n = vyr::parseDecimal(row->text(0).toLocal8Bit().toStdString());
    const DevInfo* slot = record(n);
    if (!slot)
        return;
    if (vyr::sdkCalls().isDeviceLocked(n) != 1) {
        openEditorOn(n);
        return;
    }

    openLockedEditor(*slot);
}

void CVyr_ConfigDlg::openLockedEditor(const DevInfo& reported)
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
            vyr::showMessage(this,
                             QStringLiteral("The terminal at %1 is no longer terminal %2. Search again.")
                                 .arg(QString::fromStdString(terminal.address))
                                 .arg(n),
                             QMessageBox::Warning);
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

void CVyr_ConfigDlg::openEditorOn(int n)
{
    runEditorOn(record(n));
}

void CVyr_ConfigDlg::runEditorOn(const DevInfo* info)
{
    const int n = info->iNo;
    const bool lockedBefore = vyr::sdkCalls().isDeviceLocked(n) == 1;
    CConfigDevDlg editor(nullptr);
    editor.SetDevInfo(info);
    editor.setModalRunner(m_modalRunner);
    runModal(editor);
    // The password the terminal was opened with, or one the editor gave it,
    // stays with the library only if the session keeps it.
    if (lockedBefore || vyr::sdkCalls().isDeviceLocked(n) == 1)
        vyr::sessionPasswords().release(vyr::terminalRef(*info));
    // The editor may have locked or opened the terminal.
    refreshLockMarks();
}

void CVyr_ConfigDlg::OnBnClickedNewConfig()
{
    CConfigDevDlg editor(nullptr);
    editor.SetOffline();
    runModal(editor);
}
