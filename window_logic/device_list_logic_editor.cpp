// Opening the parameter editor on a listed terminal or with no terminal.
#include "device_list_logic.h"

#include "dialog_templates.h"
#include "editor_logic.h"
#include "sdk_calls.h"
#include "terminal_passwords.h"

namespace vyr::ui {

void DeviceListLogic::runEditorOn(const DevInfo* info)
{
    const int n = info->iNo;
    const bool lockedBefore = vyr::sdkCalls().isDeviceLocked(n) == 1;
    EditorLogic editor;
    editor.SetDevInfo(info);
    m_port->runChild(vyr::kConfigDialogId, editor);
    // The password the terminal was opened with, or one the editor gave it,
    // stays with the library only if the session keeps it.
    if (lockedBefore || vyr::sdkCalls().isDeviceLocked(n) == 1)
        vyr::sessionPasswords().release(vyr::terminalRef(*info));
    // The editor may have locked or opened the terminal.
    refreshLockMarks();
}

void DeviceListLogic::OnBnClickedNewConfig()
{
    EditorLogic editor;
    editor.SetOffline();
    m_port->runChild(vyr::kConfigDialogId, editor);
}

} // namespace vyr::ui
