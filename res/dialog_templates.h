// The program's dialog templates as data: every control of the About box (100),
// the device list window (102) and the parameter editor (129) with its number,
// kind, text, style, position and size in dialog units. The windows are built
// from this data (widgets/template_dialog.h); nothing here needs a window system.
#pragma once

#include <vector>

namespace vyr {

enum class ControlKind {
    PushButton,
    DefaultPushButton,
    GroupBox,
    Label,
    Edit,
    MultiLineEdit,
    CheckBox,
    ComboBox,
    IpAddress,
    ListView,
    Icon
};

// Style flags of a control (ControlTemplate::style); several may be combined.
namespace style {
inline constexpr unsigned None = 0;
inline constexpr unsigned ReadOnly = 1u << 0;        // edit: the user cannot change the text
inline constexpr unsigned DigitsOnly = 1u << 1;      // edit: only the digits 0-9 can be typed
inline constexpr unsigned VerticalScroll = 1u << 2;  // edit: a vertical scroll bar
inline constexpr unsigned AutoHScroll = 1u << 3;     // multi-line edit: lines scroll sideways, no wrapping
inline constexpr unsigned Sorted = 1u << 4;          // combo box: the sorted style (no effect on positions)
inline constexpr unsigned NoMnemonic = 1u << 5;      // label: "&" is shown as it is
inline constexpr unsigned Border = 1u << 6;          // edit or list: a border
inline constexpr unsigned SingleSelection = 1u << 7; // list: one row selected at most
inline constexpr unsigned ReportView = 1u << 8;      // list: rows and columns with headers
inline constexpr unsigned SunkenEdge = 1u << 9;      // list: sunken client edge
} // namespace style

// Control number of the controls that carry none.
inline constexpr int kNoControlId = -1;

struct ControlTemplate {
    int id; // control number, kNoControlId for labels and frames without one
    ControlKind kind;
    const char* text; // UTF-8; "" when the control has no text
    unsigned style;   // style:: flags
    int x, y, cx, cy; // dialog units
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy; // client area in dialog units
    const char* fontFace;
    int fontPoints;
    std::vector<ControlTemplate> controls; // keyboard (template) order
};

// The numbers of the three dialogs.
inline constexpr int kAboutDialogId = 100;
inline constexpr int kDeviceListDialogId = 102;
inline constexpr int kConfigDialogId = 129;

// The program icon's resource number (used as the text of Icon controls).
inline constexpr int kProgramIconId = 128;

// The template with that number; an unknown number is a programming error and
// throws std::out_of_range.
const DialogTemplate& dialogTemplate(int id);

// The control of `dialog` with that number, or nullptr.
const ControlTemplate* findControl(const DialogTemplate& dialog, int controlId);

} // namespace vyr
