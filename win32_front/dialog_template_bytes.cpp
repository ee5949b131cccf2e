#include "dialog_template_bytes.h"

#include "utf8_text.h"

#include <commctrl.h>

#include <cstring>

namespace vyr::win32 {
namespace {

// The status line's margin from the left and right edges, its height and its
// gap to the template's area, in dialog units (as the Qt front end has them).
constexpr short kStatusMargin = 7;
constexpr short kStatusHeight = 11;
constexpr short kStatusGap = 2;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

bool has(unsigned flags, unsigned flag)
{
    return (flags & flag) != 0;
}

Win32Control controlFor(const ControlTemplate& control)
{
    Win32Control made;
    made.id = control.id;
    made.text = platform::wideFromUtf8(control.text);
    made.x = static_cast<short>(control.x);
    made.y = static_cast<short>(control.y);
    made.cx = static_cast<short>(control.cx);
    made.cy = static_cast<short>(control.cy);
    const unsigned flags = control.style;
    switch (control.kind) {
    case ControlKind::PushButton:
        made.windowClass.ordinal = kButtonClass;
        made.style = kChild | WS_TABSTOP | BS_PUSHBUTTON;
        break;
    case ControlKind::DefaultPushButton:
        made.windowClass.ordinal = kButtonClass;
        made.style = kChild | WS_TABSTOP | BS_DEFPUSHBUTTON;
        break;
    case ControlKind::GroupBox:
        made.windowClass.ordinal = kButtonClass;
        made.style = kChild | BS_GROUPBOX;
        break;
    case ControlKind::Label:
        made.windowClass.ordinal = kStaticClass;
        made.style = kChild | SS_LEFT | (has(flags, style::NoMnemonic) ? SS_NOPREFIX : 0);
        break;
    case ControlKind::Edit:
        made.windowClass.ordinal = kEditClass;
        made.style = kChild | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
        break;
    case ControlKind::MultiLineEdit:
        // No ES_WANTRETURN: Enter goes to the dialog, as in the program's
        // dialogs on every platform.
        made.windowClass.ordinal = kEditClass;
        made.style = kChild | WS_TABSTOP | ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL |
                     (has(flags, style::AutoHScroll) ? ES_AUTOHSCROLL : 0) |
                     (has(flags, style::VerticalScroll) ? WS_VSCROLL : 0);
        break;
    case ControlKind::CheckBox:
        made.windowClass.ordinal = kButtonClass;
        made.style = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
        break;
    case ControlKind::ComboBox:
        // A drop-down box with an edit field; the template's height includes
        // the list. Entries are inserted by position, so the sorted style
        // changes no position.
        made.windowClass.ordinal = kComboBoxClass;
        made.style = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL |
                     (has(flags, style::Sorted) ? CBS_SORT : 0);
        break;
    case ControlKind::IpAddress:
        made.windowClass.name = WC_IPADDRESSW;
        made.style = kChild | WS_TABSTOP;
        break;
    case ControlKind::ListView:
        made.windowClass.name = WC_LISTVIEWW;
        made.style = kChild | WS_TABSTOP | LVS_SHOWSELALWAYS |
                     (has(flags, style::ReportView) ? LVS_REPORT : 0) |
                     (has(flags, style::SingleSelection) ? LVS_SINGLESEL : 0);
        made.exStyle = has(flags, style::SunkenEdge) ? WS_EX_CLIENTEDGE : 0;
        break;
    case ControlKind::Icon:
        // The text names the icon resource; the static shows it at its size.
        made.windowClass.ordinal = kStaticClass;
        made.style = kChild | SS_ICON;
        made.text.clear();
        made.textOrdinal = static_cast<std::uint16_t>(std::strtol(control.text, nullptr, 10));
        break;
    }
    if (control.kind == ControlKind::Edit || control.kind == ControlKind::MultiLineEdit) {
        made.style |= (has(flags, style::ReadOnly) ? ES_READONLY : 0) |
                      (has(flags, style::DigitsOnly) ? ES_NUMBER : 0);
    }
    if (has(flags, style::Border))
        made.style |= WS_BORDER;
    return made;
}

// Appends the pieces of a template, little-endian as the dialog manager reads them.
class TemplateWriter {
public:
    void word(std::uint16_t value) { raw(&value, sizeof value); }
    void dword(DWORD value) { raw(&value, sizeof value); }
    void shortValue(short value) { raw(&value, sizeof value); }
    void text(const std::wstring& value)
    {
        raw(value.c_str(), (value.size() + 1) * sizeof(wchar_t));
    }
    // A class or title: 0xFFFF and an ordinal, or a text.
    void ordinalOrText(std::uint16_t ordinal, const std::wstring& value)
    {
        if (ordinal != 0) {
            word(0xFFFF);
            word(ordinal);
        } else {
            text(value);
        }
    }
    void alignToDword()
    {
        while (m_bytes.size() % 4 != 0)
            m_bytes.push_back(0);
    }
    std::vector<DWORD> take()
    {
        alignToDword();
        std::vector<DWORD> words(m_bytes.size() / 4);
        std::memcpy(words.data(), m_bytes.data(), m_bytes.size());
        return words;
    }

private:
    void raw(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    }
    std::vector<unsigned char> m_bytes;
};

} // namespace

Win32Dialog win32Dialog(const DialogTemplate& dialog, bool statusLine)
{
    Win32Dialog made;
    made.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_VISIBLE;
    if (dialog.id == kDeviceListDialogId) {
        made.style |= WS_MINIMIZEBOX;
        made.exStyle |= WS_EX_APPWINDOW;
    }
    made.caption = platform::wideFromUtf8(dialog.caption);
    made.fontFace = platform::wideFromUtf8(dialog.fontFace);
    made.fontPoints = static_cast<std::uint16_t>(dialog.fontPoints);
    made.cx = static_cast<short>(dialog.cx);
    made.cy = static_cast<short>(dialog.cy);
    for (const ControlTemplate& control : dialog.controls)
        made.controls.push_back(controlFor(control));
    if (statusLine) {
        Win32Control line;
        line.id = kStatusLineControlId;
        line.windowClass.ordinal = kStaticClass;
        line.style = kChild | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_SUNKEN | SS_CENTERIMAGE;
        line.x = kStatusMargin;
        line.y = static_cast<short>(dialog.cy + kStatusGap);
        line.cx = static_cast<short>(dialog.cx - 2 * kStatusMargin);
        line.cy = kStatusHeight;
        made.controls.push_back(line);
        made.cy = static_cast<short>(dialog.cy + kStatusHeight + 2 * kStatusGap);
    }
    return made;
}

std::vector<DWORD> templateBytes(const Win32Dialog& dialog)
{
    TemplateWriter out;
    // DLGTEMPLATEEX
    out.word(1);      // version
    out.word(0xFFFF); // the extended format's signature
    out.dword(0);     // help id
    out.dword(dialog.exStyle);
    out.dword(dialog.style | DS_SETFONT);
    out.word(static_cast<std::uint16_t>(dialog.controls.size()));
    out.shortValue(0); // x, y: centred by the program
    out.shortValue(0);
    out.shortValue(dialog.cx);
    out.shortValue(dialog.cy);
    out.word(0); // no menu
    out.word(0); // the dialog class
    out.text(dialog.caption);
    out.word(dialog.fontPoints);
    out.word(FW_NORMAL);
    out.word(static_cast<std::uint16_t>(DEFAULT_CHARSET << 8)); // italic 0, then the charset byte
    out.text(dialog.fontFace);
    for (const Win32Control& control : dialog.controls) {
        // DLGITEMTEMPLATEEX, on a 4-byte boundary
        out.alignToDword();
        out.dword(0); // help id
        out.dword(control.exStyle);
        out.dword(control.style);
        out.shortValue(control.x);
        out.shortValue(control.y);
        out.shortValue(control.cx);
        out.shortValue(control.cy);
        out.dword(static_cast<DWORD>(control.id)); // -1 stays 0xFFFFFFFF: "no number"
        out.ordinalOrText(control.windowClass.ordinal, control.windowClass.name);
        out.ordinalOrText(control.textOrdinal, control.text);
        out.word(0); // no creation data
    }
    return out.take();
}

} // namespace vyr::win32
