// In-memory dialog templates for DialogBoxIndirectParamW: the program's
// templates (res/dialog_templates.h) turned into the extended template format
// the dialog manager reads, with the platform's own control classes, the
// template's control numbers, positions in dialog units and keyboard order.
#pragma once

#include "dialog_templates.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::win32 {

// The status line the front end adds below a template's controls (a STATIC):
// drivers of the window read it by this number.
inline constexpr int kStatusLineControlId = 1200;

// A control's window class: one of the dialog manager's predefined classes by
// its ordinal, or a registered class by name.
struct ControlClass {
    std::uint16_t ordinal = 0; // 0x0080 button, 0x0081 edit, 0x0082 static, 0x0085 combo box
    std::wstring name;         // used when ordinal is 0
};
inline constexpr std::uint16_t kButtonClass = 0x0080;
inline constexpr std::uint16_t kEditClass = 0x0081;
inline constexpr std::uint16_t kStaticClass = 0x0082;
inline constexpr std::uint16_t kComboBoxClass = 0x0085;

struct Win32Control {
    int id = -1;
    ControlClass windowClass;
    std::wstring text;
    std::uint16_t textOrdinal = 0; // a resource number instead of text (the icon static)
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0; // dialog units
};

struct Win32Dialog {
    DWORD style = 0;
    DWORD exStyle = 0;
    std::wstring caption;
    std::wstring fontFace;
    std::uint16_t fontPoints = 9;
    short cx = 0, cy = 0; // dialog units
    std::vector<Win32Control> controls;
};

// The controls and styles the program's template `dialog` stands for. The
// device list (the main window) gets a minimise box and a task bar button.
// With `statusLine`, a STATIC numbered kStatusLineControlId sits below the
// template's controls and the dialog grows by its height; nothing else moves.
Win32Dialog win32Dialog(const DialogTemplate& dialog, bool statusLine);

// The bytes of `dialog` as an extended dialog template (DLGTEMPLATEEX and its
// DLGITEMTEMPLATEEX items, each item on a 4-byte boundary), in a buffer whose
// start is suitably aligned for the dialog manager.
std::vector<DWORD> templateBytes(const Win32Dialog& dialog);

} // namespace vyr::win32
