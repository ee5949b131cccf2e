// The questions of locked terminals, drawn as small dialogs of their own:
// the terminal's password (with "Remember for this session" and, where the
// Credential Manager is there, "Remember on this computer"), and setting,
// changing or removing a terminal's own password. The fields show dots; what
// they held is wiped when it has been taken and when the dialog goes.
#pragma once

#include "dialog_port.h"

#include <windows.h>

namespace vyr::win32 {

ui::PasswordAnswer askTerminalPassword(HINSTANCE instance, HWND owner, ui::PasswordQuestion question);
ui::AdminPasswordAnswer askAdminPasswordChange(HINSTANCE instance, HWND owner,
                                               const ui::AdminPasswordQuestion& question);

} // namespace vyr::win32
