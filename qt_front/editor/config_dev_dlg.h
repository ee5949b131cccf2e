// CConfigDevDlg: the parameter editor (dialog 129) in the Qt front end: the
// template dialog that runs any window's logic (QtDialogPort), running the
// editor's logic (EditorLogic, window_logic/), which it owns. Everything the
// editor decides is in the logic; the dialog only draws the template and
// hands the user's actions over (Enter on a focused button presses it,
// Ctrl+Enter breaks the console's line, the password fields show dots).
#pragma once

#include "editor_logic.h"
#include "korv_sdk.h"
#include "qt_dialog_port.h"

class QCheckBox;
class QMenu;

class CConfigDevDlg : public vyr::QtDialogPort {
    Q_OBJECT

public:
    explicit CConfigDevDlg(QWidget* parent = nullptr);
    ~CConfigDevDlg() override;

    // Opening (before the dialog runs; one or the other).
    void SetDevInfo(const DevInfo* pDevInfo) { m_editor.SetDevInfo(pDevInfo); }
    void SetOffline() { m_editor.SetOffline(); }

    // The logic the dialog runs: its members and handlers.
    vyr::ui::EditorLogic& editor() { return m_editor; }
    const vyr::ui::EditorLogic& editor() const { return m_editor; }

    // Fills the lists, the defaults and, with a record, every value of it.
    // Runs once, from the first show; a caller (a test) may run it on a
    // dialog never shown, and the show then leaves it alone.
    bool OnInitDialog();
    // true: pull the controls into the members (may fail with a prompt);
    // false: push the members into the controls. Reports success.
    bool UpdateData(bool saveAndValidate = true) { return m_editor.UpdateData(saveAndValidate); }

    // The check box with control number `id`.
    QCheckBox* checkBox(int id) const;
    // The context menu the right button opens (the terminal's own password),
    // its items enabled as the terminal's lock allows; the dialog's child.
    QMenu* terminalMenu();

private:
    vyr::ui::EditorLogic m_editor;
};
