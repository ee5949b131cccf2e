// The driver's hands and eyes on another program's windows, through the
// platform's own means only: windows found by caption, controls by their
// numbers, texts read with WM_GETTEXT, characters typed into the control that
// has the keyboard focus, keys the dialog manager handles (Tab, Enter, Esc)
// posted as the keyboard would, buttons clicked, and the report list's rows
// read (and clicked) through memory in the program (its messages carry
// pointers). Texts are UTF-8 on this side.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::window_driver {

// The program's visible top-level windows, topmost first.
std::vector<HWND> visibleWindowsOf(DWORD processId);
// A visible top-level window of the process with this caption that no other
// window owns (the program's main window, not a message box captioned alike).
HWND mainWindowOf(DWORD processId, std::string_view caption);
// A visible window of the process with this caption owned by `owner` (a child dialog).
HWND ownedWindow(DWORD processId, HWND owner, std::string_view caption);
// A visible message box of the process (its text is control 0xFFFF).
HWND messageBoxOf(DWORD processId);
// A visible dialog of the process with an edit that hides what is typed (a password question).
HWND passwordDialogOf(DWORD processId);

std::string text(HWND window);
std::string controlText(HWND dialog, int id);
std::wstring className(HWND window);
// The edit of `dialog` that shows dots for what is typed, if any.
HWND passwordEditOf(HWND dialog);

// The control that has the keyboard focus in `window`'s thread.
HWND focusedWindow(HWND window);
// Gives the keyboard focus to `control`, as a click on it would; whether it has it.
bool giveFocus(HWND control);
// Types `text` (UTF-8) one character at a time into whichever control has the
// focus as each character arrives, as a keyboard would: a control that moves
// the focus on a character (the address control on a dot) gets the next one
// in the new place.
bool typeText(HWND window, std::string_view text);
// A key the dialog manager acts on (VK_TAB, VK_RETURN, VK_ESCAPE), posted to
// the focused control as the keyboard posts it; the dialog's own message loop
// takes it, so the effect comes later (wait for it).
bool pressKey(HWND window, UINT virtualKey);
// A key the focused control acts on itself (VK_BACK, VK_END, arrows): its
// key-down, the character TranslateMessage makes of it (0: none), key-up, to
// that control, done when this returns.
bool editKey(HWND window, UINT virtualKey, wchar_t character = 0);
// Empties an edit as a person does: the caret at its end, then Backspace.
bool clearEdit(HWND edit);
// Empties an IP address control as a person does: the caret at the end of its
// last field, then Backspace (which crosses into the field before) until
// every field is empty.
bool clearAddress(HWND addressControl);
// Clicks a push button or check box (posted: a button may open a modal dialog).
bool clickButton(HWND button);
bool isChecked(HWND checkBox);

// The report list's rows.
int listRowCount(HWND list);
std::string listCell(HANDLE process, HWND list, int row, int column);
std::vector<std::vector<std::string>> listRows(HANDLE process, HWND list, int columns);
// A left click in the middle of the row's first cell; false when the row has no place on screen.
bool clickListRow(HANDLE process, HWND list, int row);

// The caption and the few words a failure message shows of a window.
std::string describe(HWND window);

} // namespace vyr::window_driver
