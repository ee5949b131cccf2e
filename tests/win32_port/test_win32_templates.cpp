// The program's templates as the Win32 dialog manager reads them: the bytes
// read back field by field, and the dialog the system builds from them.
#include "dialog_template_bytes.h"
#include "address_control_look.h"
#include "glyph_fallback.h"
#include "utf8_text.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vyr::win32::kStatusLineControlId;

// Reads an extended template back the way the dialog manager walks it.
class TemplateReader {
public:
    // Keeps a pointer into the caller's vector and copies nothing, so the vector must outlive the
    // reader. The size is in bytes, four to a DWORD.
    explicit TemplateReader(const std::vector<DWORD>& words)
        : m_bytes(reinterpret_cast<const unsigned char*>(words.data())), m_size(words.size() * 4)
    {
    }
    std::size_t offset() const { return m_at; }
    WORD word() { return read<WORD>(); }
    DWORD dword() { return read<DWORD>(); }
    short shortValue() { return read<short>(); }
    // Strings are zero-terminated UTF-16, and the zero is consumed too. An empty string therefore
    // still takes one word.
    std::wstring text()
    {
        std::wstring value;
        for (WORD c = word(); c != 0; c = word())
            value.push_back(static_cast<wchar_t>(c));
        return value;
    }
    // An ordinal (0xFFFF, n) as "#n", otherwise the text.
    std::wstring ordinalOrText()
    {
        // The first word decides: 0xFFFF, 0x0080 becomes "#128", while anything else is the first
        // character of a string, so the position goes back before the text is read.
        const std::size_t start = m_at;
        if (word() == 0xFFFF)
            return L"#" + std::to_wstring(word());
        m_at = start;
        return text();
    }
    // Rounds up to a multiple of four: 30 becomes 32, and 32 stays 32.
    void alignToDword() { m_at = (m_at + 3) & ~std::size_t{3}; }

private:
    // All reads go through here. A template that is too short throws and fails the test instead of
    // reading past the buffer, and memcpy asks no alignment of the position.
    template <class T> T read()
    {
        if (m_at + sizeof(T) > m_size)
            throw std::out_of_range("read past the template's end");
        T value;
        std::memcpy(&value, m_bytes + m_at, sizeof(T));
        m_at += sizeof(T);
        return value;
    }
    const unsigned char* m_bytes;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// A control as read back. windowClass and title hold "#n" where the template has an ordinal, and
// offset is where the control's entry starts after alignment.
struct ReadControl {
    std::size_t offset;
    DWORD exStyle, style;
    short x, y, cx, cy;
    int id;
    std::wstring windowClass, title;
};

struct ReadDialog {
    WORD version, signature;
    DWORD exStyle, style;
    WORD count;
    short cx, cy;
    std::wstring caption, fontFace;
    WORD points, weight;
    std::vector<ReadControl> controls;
};

ReadDialog readBack(const std::vector<DWORD>& words)
{
    // The format has no field names or tags, so the reads below must keep its exact order and
    // widths. One wrong width shifts everything after it.
    TemplateReader in(words);
    ReadDialog dialog{};
    dialog.version = in.word();
    dialog.signature = in.word();
    in.dword(); // help id
    dialog.exStyle = in.dword();
    dialog.style = in.dword();
    dialog.count = in.word();
    // The dialog's x and y are read past, not kept.
    in.shortValue();
    in.shortValue();
    dialog.cx = in.shortValue();
    dialog.cy = in.shortValue();
    EXPECT_EQ(in.ordinalOrText(), L""); // menu
    EXPECT_EQ(in.ordinalOrText(), L""); // class
    dialog.caption = in.text();
    // The font fields are in a template only when its style has DS_SETFONT. They are read here
    // without asking, and the first test checks that style.
    dialog.points = in.word();
    dialog.weight = in.word();
    // Italic and charset are one byte each, so a single word passes over both.
    in.word(); // italic, charset
    dialog.fontFace = in.text();
    for (WORD i = 0; i < dialog.count; ++i) {
        // Control entries start on a DWORD boundary, but the strings before them can end on any
        // even offset.
        in.alignToDword();
        ReadControl control{};
        control.offset = in.offset();
        in.dword(); // help id
        control.exStyle = in.dword();
        control.style = in.dword();
        control.x = in.shortValue();
        control.y = in.shortValue();
        control.cx = in.shortValue();
        control.cy = in.shortValue();
        // The extended format stores the id as a DWORD, so an unnumbered control's 0xFFFFFFFF
        // turns into -1 here.
        control.id = static_cast<int>(in.dword());
        control.windowClass = in.ordinalOrText();
        control.title = in.ordinalOrText();
        // This word is the size of the creation data that would follow. The reader does not skip
        // such data, so a value other than 0 would also put the next control out of step.
        EXPECT_EQ(in.word(), 0) << "creation data of control " << control.id;
        dialog.controls.push_back(control);
    }
    return dialog;
}

TEST(Win32Templates, EveryTemplateReadsBackWithItsControlsInKeyboardOrder)
{
    for (int id : {vyr::kAboutDialogId, vyr::kDeviceListDialogId, vyr::kConfigDialogId}) {
        SCOPED_TRACE(id);
        const vyr::DialogTemplate& source = vyr::dialogTemplate(id);
        // Without the status line (false) the control count must equal the source's, and the two
        // lists can be compared index by index. That order is also the Tab order.
        const ReadDialog dialog = readBack(vyr::win32::templateBytes(vyr::win32::win32Dialog(source, false)));
        EXPECT_EQ(dialog.version, 1);
        EXPECT_EQ(dialog.signature, 0xFFFF);
        EXPECT_TRUE(dialog.style & DS_SETFONT);
        EXPECT_EQ(dialog.cx, source.cx);
        EXPECT_EQ(dialog.cy, source.cy);
        EXPECT_EQ(dialog.points, source.fontPoints);
        EXPECT_EQ(dialog.caption, vyr::platform::wideFromUtf8(source.caption));
        EXPECT_EQ(dialog.fontFace, vyr::platform::wideFromUtf8(source.fontFace));
        ASSERT_EQ(dialog.controls.size(), source.controls.size());
        for (std::size_t i = 0; i < source.controls.size(); ++i) {
            const vyr::ControlTemplate& want = source.controls[i];
            const ReadControl& got = dialog.controls[i];
            SCOPED_TRACE(want.text);
            EXPECT_EQ(got.offset % 4, 0u);
            EXPECT_EQ(got.id, want.id);
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.cx, want.cx);
            EXPECT_EQ(got.cy, want.cy);
            EXPECT_TRUE(got.style & WS_CHILD);
            // An icon's title is the number of an icon resource, not its text. The About test
            // below checks it.
            if (want.kind != vyr::ControlKind::Icon) {
                EXPECT_EQ(got.title, vyr::platform::wideFromUtf8(want.text));
            }
        }
    }
}

// Each kind of control as the platform's class and the styles that make it behave.
TEST(Win32Templates, ControlsGetThePlatformsClassesAndStyles)
{
    // Bits in styleSet must be present and bits in styleClear absent, and others are ignored. The
    // extended style must match exactly.
    struct Case {
        int dialog, control;
        std::wstring windowClass;
        DWORD styleSet, styleClear, exStyle;
    };
    // The class ordinals are the system's: 128 button, 129 edit, 130 static, 133 combo box.
    // BS_PUSHBUTTON and SS_LEFT are 0 and add nothing to a mask, so the plain button of the second
    // row is told apart by BS_DEFPUSHBUTTON in styleClear.
    const Case cases[] = {
        {102, 1, L"#128", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 0},
        {102, 1000, L"#128", BS_PUSHBUTTON | WS_TABSTOP, BS_DEFPUSHBUTTON, 0},
        {102, 1003, L"SysIPAddress32", WS_TABSTOP, 0, 0},
        {102, 1004, L"#129", ES_MULTILINE | ES_AUTOHSCROLL | WS_BORDER, ES_WANTRETURN | ES_READONLY, 0},
        {102, 1005, L"SysListView32", LVS_REPORT | LVS_SINGLESEL | WS_BORDER | WS_TABSTOP, 0, WS_EX_CLIENTEDGE},
        {102, 1067, L"#130", SS_LEFT, WS_TABSTOP, 0},
        {129, 1011, L"#129", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, ES_MULTILINE | ES_NUMBER, 0},
        {129, 1019, L"#129", ES_NUMBER | WS_BORDER, 0, 0},
        {129, 1015, L"#133", CBS_DROPDOWN | WS_TABSTOP, CBS_SORT, 0},
        {129, 1066, L"#133", CBS_DROPDOWN | CBS_SORT, 0, 0},
        {129, 1052, L"#128", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 0},
        {129, 1068, L"#129", ES_MULTILINE | WS_VSCROLL, ES_READONLY | ES_WANTRETURN, 0},
        {129, 1069, L"#129", ES_MULTILINE | WS_VSCROLL | ES_READONLY, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        const vyr::win32::Win32Dialog dialog = vyr::win32::win32Dialog(vyr::dialogTemplate(c.dialog), false);
        const ReadDialog read = readBack(vyr::win32::templateBytes(dialog));
        const ReadControl* found = nullptr;
        for (const ReadControl& control : read.controls)
            if (control.id == c.control)
                found = &control;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->windowClass, c.windowClass);
        // Masked first, so that further styles on the control do not matter.
        EXPECT_EQ(found->style & c.styleSet, c.styleSet);
        EXPECT_EQ(found->style & c.styleClear, 0u);
        EXPECT_EQ(found->exStyle, c.exStyle);
    }
}

TEST(Win32Templates, TheAboutIconNamesTheProgramIconAndFramesTakeNoFocus)
{
    const ReadDialog about =
        readBack(vyr::win32::templateBytes(vyr::win32::win32Dialog(vyr::dialogTemplate(100), false)));
    EXPECT_EQ(about.controls[0].windowClass, L"#130");
    // As a title, #128 is the number of the program's icon resource. It has nothing to do with the
    // button class, which has the same ordinal.
    EXPECT_EQ(about.controls[0].title, L"#128");
    // The static types are numbers in the low bits, not separate flags, so the whole masked value
    // is compared.
    EXPECT_EQ(about.controls[0].style & SS_TYPEMASK, static_cast<DWORD>(SS_ICON));
    EXPECT_TRUE(about.controls[1].style & SS_NOPREFIX); // "Vyr_Config 1.10 版" as it is

    const ReadDialog list =
        readBack(vyr::win32::templateBytes(vyr::win32::win32Dialog(vyr::dialogTemplate(102), false)));
    for (const ReadControl& control : list.controls)
        if (control.id == -1) {
            // An id of -1 is shared by several controls and cannot be used to find one, so such
            // controls are to be labels and frames that Tab passes over.
            EXPECT_FALSE(control.style & WS_TABSTOP) << "unnumbered control takes the focus";
        }
}

TEST(Win32Templates, TheStatusLineSitsBelowTheTemplateAndTheDialogGrowsByIt)
{
    const vyr::DialogTemplate& source = vyr::dialogTemplate(102);
    const ReadDialog dialog = readBack(vyr::win32::templateBytes(vyr::win32::win32Dialog(source, true)));
    // The status line is added at the end, so the source's controls keep their indexes and their
    // Tab order.
    ASSERT_EQ(dialog.controls.size(), source.controls.size() + 1);
    const ReadControl& line = dialog.controls.back();
    EXPECT_EQ(line.id, kStatusLineControlId);
    EXPECT_EQ(line.windowClass, L"#130");
    EXPECT_TRUE(line.style & SS_NOPREFIX);
    EXPECT_GE(line.y, source.cy);
    // The dialog ends 2 units below the line: a line at y 200 that is 10 high would give a height
    // of 212.
    EXPECT_EQ(dialog.cy, line.y + line.cy + 2);
    EXPECT_EQ(dialog.cx, source.cx);
    for (std::size_t i = 0; i < source.controls.size(); ++i)
        EXPECT_EQ(dialog.controls[i].y, source.controls[i].y);
    // The main window has a task bar button and a minimise box; the editor not.
    EXPECT_TRUE(dialog.exStyle & WS_EX_APPWINDOW);
    EXPECT_TRUE(dialog.style & WS_MINIMIZEBOX);
    const ReadDialog editor =
        readBack(vyr::win32::templateBytes(vyr::win32::win32Dialog(vyr::dialogTemplate(129), true)));
    EXPECT_FALSE(editor.exStyle & WS_EX_APPWINDOW);
}

// The system builds the dialog from the bytes: every numbered control exists
// with its class, and Tab walks the controls in the template's order.
TEST(Win32Templates, TheDialogManagerBuildsTheEditorFromTheBytes)
{
    // Registers the address and list view classes. The dialog manager cannot create a dialog with
    // a control whose class is unknown.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_INTERNET_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    const vyr::DialogTemplate& source = vyr::dialogTemplate(129);
    // Kept as DWORDs because the system wants the template on a DWORD boundary.
    const std::vector<DWORD> bytes = vyr::win32::templateBytes(vyr::win32::win32Dialog(source, true));
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                             reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr,
                                             [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    if (!dialog) {
        // Without a display Wine makes no window; with one (on_display.sh) a
        // template the dialog manager refuses is a fault.
        const DWORD error = GetLastError();
        if (std::getenv("VYR_TEST_DISPLAY"))
            FAIL() << "the dialog manager refused the template (error " << error << ")";
        GTEST_SKIP() << "no window can be made here (error " << error << ")";
    }
    // Filled in the template's order, which the Tab check below then compares with the system's
    // own walk.
    std::vector<HWND> focusable;
    for (const vyr::ControlTemplate& control : source.controls) {
        if (control.id == vyr::kNoControlId)
            continue;
        HWND made = GetDlgItem(dialog, control.id);
        ASSERT_NE(made, nullptr) << control.id;
        wchar_t name[64] = {};
        GetClassNameW(made, name, 64);
        if (control.kind == vyr::ControlKind::IpAddress) {
            EXPECT_STREQ(name, L"SysIPAddress32");
        } else if (control.kind == vyr::ControlKind::ComboBox) {
            EXPECT_STREQ(name, L"ComboBox");
        }
        // The style is read from the window that was made, not from the template, so this is what
        // the dialog manager will go by.
        if (GetWindowLongW(made, GWL_STYLE) & WS_TABSTOP)
            focusable.push_back(made);
    }
    ASSERT_NE(GetDlgItem(dialog, kStatusLineControlId), nullptr);
    // Tab from each focusable control reaches the next one of the template.
    for (std::size_t i = 0; i + 1 < focusable.size(); ++i)
        EXPECT_EQ(GetNextDlgTabItem(dialog, focusable[i], FALSE), focusable[i + 1])
            << GetDlgCtrlID(focusable[i]);
    // The font's dialog units: 518 x 341 of them make the client area.
    RECT units{0, 0, source.cx, source.cy};
    // Turns dialog units into pixels using the dialog's own font. The width must then match
    // exactly, while the height must be larger because of the status line.
    MapDialogRect(dialog, &units);
    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, units.right);
    EXPECT_GT(client.bottom, units.bottom);
    DestroyWindow(dialog);
}

// Every text of the three templates is drawn with glyphs of its own, none as
// a box: the editor's "System" font has no Chinese on a Windows that is not
// Chinese (nor under Wine), so "自定义命令", "发送" and "清除" need a font that has.
TEST(Win32Templates, TheDialogManagerDrawsEveryTemplateTextWithAFontThatHasItsGlyphs)
{
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_INTERNET_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    for (int id : {100, 102, 129}) {
        SCOPED_TRACE(id);
        const vyr::DialogTemplate& source = vyr::dialogTemplate(id);
        // The About dialog (100) is built without a status line, the other two with one.
        const std::vector<DWORD> bytes = vyr::win32::templateBytes(vyr::win32::win32Dialog(source, id != 100));
        HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                                 reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr,
                                                 [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
        if (!dialog) {
            if (std::getenv("VYR_TEST_DISPLAY"))
                FAIL() << "the dialog manager refused the template (error " << GetLastError() << ")";
            GTEST_SKIP() << "no window can be made here";
        }
        {
            // Declared inside this block so that it lives until after DestroyWindow: what it holds
            // for the controls outlasts them. A new one is made for each template.
            vyr::win32::GlyphFallback fallback;
            fallback.apply(dialog);
            for (const vyr::ControlTemplate& control : source.controls) {
                // Icons and empty texts have no glyphs to check.
                if (control.kind == vyr::ControlKind::Icon || !*control.text)
                    continue;
                // The unnumbered labels are found by their place in the template.
                HWND made = GetDlgItem(dialog, control.id);
                // GetDlgItem would return the first of several controls with the same id. The
                // child windows follow the template's order, so the control at index 2 is two
                // steps after the first child.
                if (control.id == vyr::kNoControlId) {
                    made = GetWindow(dialog, GW_CHILD);
                    for (std::size_t i = 0; made && &source.controls[i] != &control; ++i)
                        made = GetWindow(made, GW_HWNDNEXT);
                }
                ASSERT_NE(made, nullptr) << control.text;
                // Asked after apply, so this is the font the control now draws with, whether
                // replaced or not.
                const auto font = reinterpret_cast<HFONT>(SendMessageW(made, WM_GETFONT, 0, 0));
                EXPECT_TRUE(vyr::win32::fontDrawsAll(font, vyr::platform::wideFromUtf8(control.text)))
                    << "\"" << control.text << "\" shows boxes";
            }
            DestroyWindow(dialog);
        }
    }
}

// The address controls' numbers are in the dialog's font and on the line of
// the dots between them (Wine's control put small digits at the top of the box
// and the dots at its bottom), and fit the box.
TEST(Win32Templates, TheDialogManagerShowsAnAddressOnOneLineInTheDialogFont)
{
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&controls);
    const std::vector<DWORD> bytes =
        vyr::win32::templateBytes(vyr::win32::win32Dialog(vyr::dialogTemplate(129), true));
    HWND dialog =
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                   nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    if (!dialog) {
        if (std::getenv("VYR_TEST_DISPLAY"))
            FAIL() << "the dialog manager refused the template (error " << GetLastError() << ")";
        GTEST_SKIP() << "no window can be made here";
    }
    const auto dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    TEXTMETRICW metrics{};
    HDC dc = GetDC(dialog);
    // Text metrics belong to the font selected in the device context, so the dialog's font goes in
    // first, and the old one goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, dialogFont);
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    for (int id : {1018, 1021, 1022, 1023}) {
        SCOPED_TRACE(id);
        HWND address = GetDlgItem(dialog, id);
        // The fit comes before the measuring: the checks below look at where it has put the number
        // fields.
        vyr::win32::fitAddressControl(address, dialogFont);
        RECT client{};
        GetClientRect(address, &client);
        int fields = 0;
        // The child windows of an address control are its number fields. With no children this
        // loop would check nothing, so they are counted and must be four.
        for (HWND field = GetWindow(address, GW_CHILD); field; field = GetWindow(field, GW_HWNDNEXT), ++fields) {
            EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(field, WM_GETFONT, 0, 0)), dialogFont);
            RECT place{};
            GetWindowRect(field, &place);
            // Window rectangles are in screen coordinates. The mapping treats the rectangle as two
            // points and makes it relative to the control, as the client height and dot baseline
            // are.
            MapWindowPoints(nullptr, address, reinterpret_cast<POINT*>(&place), 2);
            // Top plus ascent is the baseline of the number. One pixel of difference is allowed: a
            // field at 3 with an ascent of 12 gives 15, which fits dots at 14 to 16.
            EXPECT_LE(std::abs(place.top + metrics.tmAscent - vyr::win32::addressDotBaseline(address)), 1);
            EXPECT_GE(place.top, 0);
            EXPECT_LE(place.top + metrics.tmHeight, client.bottom);
        }
        EXPECT_EQ(fields, 4);
    }
    DestroyWindow(dialog);
}

} // namespace
