/*
 * Finds another process's windows and works them through window messages. Searches start from the
 * visible top-level windows of a process id and narrow by owner, caption or child control, giving
 * null when nothing fits. Texts and states are read with a bounded wait, while clicks are posted,
 * so the caller must wait for their effect. Typing goes to whichever control has the focus, so the
 * focus must be set first. List messages that carry a pointer need a buffer inside the list's own
 * process.
 */
#include "window_access.h"

#include "program_under_test.h"
#include "utf8_text.h"

#include <commctrl.h>

namespace vyr::window_driver {

namespace {

// How long one message to the program may take before the driver gives up on
// it: a program that hangs fails the case instead of hanging the driver.
constexpr UINT kMessageLimitMs = 5000;

// A timeout returns 0, just like a real answer of 0; a caller that must tell them apart passes
// `answered`.
LRESULT sendBounded(HWND window, UINT message, WPARAM w, LPARAM l, bool* answered = nullptr)
{
    DWORD_PTR result = 0;
    const bool ok =
        SendMessageTimeoutW(window, message, w, l, SMTO_ABORTIFHUNG, kMessageLimitMs, &result) != 0;
    if (answered)
        *answered = ok;
    return ok ? static_cast<LRESULT>(result) : 0;
}

struct Search {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window))
        search->found.push_back(window);
    return TRUE;
}

BOOL CALLBACK findMessageText(HWND child, LPARAM context)
{
    // 0xFFFF is the identifier the system's message box gives its text.
    if (GetDlgCtrlID(child) == 0xFFFF && className(child) == L"Static") {
        *reinterpret_cast<bool*>(context) = true;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK findPasswordEdit(HWND child, LPARAM context)
{
    // The class is tested first because the low style bits mean different things in different
    // window classes.
    if (className(child) == L"Edit" && (GetWindowLongW(child, GWL_STYLE) & ES_PASSWORD)) {
        *reinterpret_cast<HWND*>(context) = child;
        return FALSE;
    }
    return TRUE;
}

} // namespace

std::vector<HWND> visibleWindowsOf(DWORD processId)
{
    Search search{processId, {}};
    EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND mainWindowOf(DWORD processId, std::string_view caption)
{
    for (HWND window : visibleWindowsOf(processId)) {
        // The main window has no owner, which tells it from a dialog with the same caption.
        if (GetWindow(window, GW_OWNER) == nullptr && text(window) == caption)
            return window;
    }
    return nullptr;
}

// Only the direct owner is compared, so a dialog opened from another dialog must be looked up
// under that one.
HWND ownedWindow(DWORD processId, HWND owner, std::string_view caption)
{
    for (HWND window : visibleWindowsOf(processId)) {
        if (GetWindow(window, GW_OWNER) == owner && text(window) == caption)
            return window;
    }
    return nullptr;
}

HWND messageBoxOf(DWORD processId)
{
    for (HWND window : visibleWindowsOf(processId)) {
        bool hasText = false;
        EnumChildWindows(window, findMessageText, reinterpret_cast<LPARAM>(&hasText));
        if (hasText)
            return window;
    }
    return nullptr;
}

HWND passwordEditOf(HWND dialog)
{
    HWND edit = nullptr;
    EnumChildWindows(dialog, findPasswordEdit, reinterpret_cast<LPARAM>(&edit));
    return edit;
}

HWND passwordDialogOf(DWORD processId)
{
    for (HWND window : visibleWindowsOf(processId)) {
        if (passwordEditOf(window))
            return window;
    }
    return nullptr;
}

std::string text(HWND window)
{
    if (!window)
        return {};
    // WM_GETTEXT crosses processes: the system copies the text back.
    const LRESULT length = sendBounded(window, WM_GETTEXTLENGTH, 0, 0);
    // One extra place for the null that WM_GETTEXT writes: "abc" needs 4, the answer is 3, and the
    // resize below drops the null. Without an answer the text is empty.
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got =
        sendBounded(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<std::size_t>(got));
    return platform::utf8FromWide(buffer);
}

std::string controlText(HWND dialog, int id)
{
    return text(GetDlgItem(dialog, id));
}

std::wstring className(HWND window)
{
    wchar_t name[64] = {};
    const int length = GetClassNameW(window, name, 64);
    return std::wstring(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

HWND focusedWindow(HWND window)
{
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless the size is filled in.
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

bool giveFocus(HWND control)
{
    if (!control)
        return false;
    // The focus is a thread's own: the driver shares the program's input state
    // for the moment it sets it, as the system does for a click.
    const DWORD mine = GetCurrentThreadId();
    const DWORD theirs = GetWindowThreadProcessId(control, nullptr);
    AttachThreadInput(mine, theirs, TRUE);
    // Only a top-level window can be brought to the foreground, hence the root ancestor.
    SetForegroundWindow(GetAncestor(control, GA_ROOT));
    SetFocus(control);
    // Detached again at once, or the two threads would go on sharing focus and key state.
    AttachThreadInput(mine, theirs, FALSE);
    // The outcome is read back instead of trusting the calls. A focused child counts too, since a
    // compound control such as the address control hands the focus to one of its fields.
    const HWND now = focusedWindow(control);
    return now == control || IsChild(control, now);
}

bool typeText(HWND window, std::string_view utf8)
{
    for (wchar_t c : platform::wideFromUtf8(utf8)) {
        // Looked up anew for each character, because a typed dot can move the focus to the next
        // address field.
        const HWND target = focusedWindow(window);
        if (!target)
            return false;
        // What TranslateMessage makes of a key press: the character, sent to
        // the focused control (sent, not posted, so the next character finds
        // the focus where this one left it).
        bool answered = false;
        sendBounded(target, WM_CHAR, c, 1, &answered);
        if (!answered)
            return false;
    }
    return true;
}

bool pressKey(HWND window, UINT virtualKey)
{
    const HWND target = focusedWindow(window);
    if (!target)
        return false;
    const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    // Bits 0 to 15 hold the repeat count and bits 16 to 23 the scan code: scan code 0x1C gives
    // 0x001C0001.
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    // Bit 30 says the key was down before, bit 31 that it is being released.
    const LPARAM up = down | (1L << 30) | (1L << 31);
    // Posted so that the keys pass through the program's message loop, where a dialog turns Enter
    // into its default button; sent messages would bypass it.
    return PostMessageW(target, WM_KEYDOWN, virtualKey, down) &&
           PostMessageW(target, WM_KEYUP, virtualKey, up);
}

// Sends the key and waits for each step, so the control has handled it on return. Sent keys skip
// TranslateMessage, so the caller supplies the character a key would produce, or none for keys
// like End.
bool editKey(HWND window, UINT virtualKey, wchar_t character)
{
    const HWND target = focusedWindow(window);
    if (!target)
        return false;
    const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    const LPARAM up = down | (1L << 30) | (1L << 31);
    bool answered = false;
    sendBounded(target, WM_KEYDOWN, virtualKey, down, &answered);
    if (answered && character)
        sendBounded(target, WM_CHAR, character, down, &answered);
    if (answered)
        sendBounded(target, WM_KEYUP, virtualKey, up, &answered);
    return answered;
}

bool clearEdit(HWND edit)
{
    // Backspace removes what is before the caret, so the caret goes to the end first.
    if (!giveFocus(edit) || !editKey(edit, VK_END))
        return false;
    // The UTF-8 byte count is only an upper limit that stops the loop on a control that will not
    // empty. A three-byte character followed by "B" allows 4 rounds, but the text is empty after
    // 2.
    for (std::size_t left = text(edit).size(); left > 0 && !text(edit).empty(); --left) {
        if (!editKey(edit, VK_BACK, L'\b'))
            return false;
    }
    return text(edit).empty();
}

namespace {

BOOL CALLBACK collectChild(HWND child, LPARAM context)
{
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(child);
    return TRUE;
}

} // namespace

bool clearAddress(HWND addressControl)
{
    std::vector<HWND> fields;
    EnumChildWindows(addressControl, collectChild, reinterpret_cast<LPARAM>(&fields));
    HWND last = nullptr;
    RECT lastPlace{};
    for (HWND field : fields) {
        RECT place{};
        GetWindowRect(field, &place);
        // The rightmost field is chosen by its place on the screen, so the order of enumeration
        // does not matter.
        if (!last || place.left > lastPlace.left) {
            last = field;
            lastPlace = place;
        }
    }
    if (!last || !giveFocus(last) || !editKey(last, VK_END))
        return false;
    // Four fields of at most three digits, and a Backspace crossing into the
    // field before takes a digit there too.
    for (int i = 0; i < 16 && !sendBounded(addressControl, IPM_ISBLANK, 0, 0); ++i) {
        // `last` only names the thread here: the key goes to the focused field, which changes as
        // Backspace crosses to the left.
        if (!editKey(last, VK_BACK, L'\b'))
            return false;
    }
    return sendBounded(addressControl, IPM_ISBLANK, 0, 0) != 0;
}

bool clickButton(HWND button)
{
    // Posted because a click may open a modal dialog, and a sent message would not return until
    // that closed. True means queued, not handled.
    return button && PostMessageW(button, BM_CLICK, 0, 0);
}

bool isChecked(HWND checkBox)
{
    // A check box that does not answer reads as unchecked.
    return sendBounded(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

int listRowCount(HWND list)
{
    return static_cast<int>(sendBounded(list, LVM_GETITEMCOUNT, 0, 0));
}

std::string listCell(HANDLE process, HWND list, int row, int column)
{
    // LVITEMW and the text buffer in the program's memory: the list writes
    // the cell there, and the driver reads it back.
    constexpr std::size_t kChars = 256;
    // One block holds the structure, then 256 wide characters. LVITEMW contains pointers, so both
    // processes must have the same pointer size.
    RemoteBuffer buffer(process, sizeof(LVITEMW) + kChars * sizeof(wchar_t));
    if (!buffer.valid())
        return {};
    LVITEMW item{};
    item.iSubItem = column;
    // This address is valid in the program only; the driver must not dereference it.
    item.pszText = static_cast<LPWSTR>(buffer.address(sizeof(LVITEMW)));
    item.cchTextMax = kChars;
    if (!buffer.write(&item, sizeof item))
        return {};
    const LRESULT length = sendBounded(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                       reinterpret_cast<LPARAM>(buffer.address()));
    // An empty cell and a failed request both come back as an empty string.
    if (length <= 0)
        return {};
    std::wstring cell(static_cast<std::size_t>(length), L'\0');
    if (!buffer.read(cell.data(), cell.size() * sizeof(wchar_t), sizeof(LVITEMW)))
        return {};
    return platform::utf8FromWide(cell);
}

std::vector<std::vector<std::string>> listRows(HANDLE process, HWND list, int columns)
{
    std::vector<std::vector<std::string>> rows;
    // The count is taken once, so rows that arrive during the reading wait for the next call.
    const int count = listRowCount(list);
    for (int row = 0; row < count; ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < columns; ++column)
            cells.push_back(listCell(process, list, row, column));
        rows.push_back(std::move(cells));
    }
    return rows;
}

bool clickListRow(HANDLE process, HWND list, int row)
{
    RemoteBuffer buffer(process, sizeof(RECT));
    RECT place{};
    // The list reads `left` as the choice of rectangle before overwriting it with the result, so
    // it must be set before the write.
    place.left = LVIR_LABEL;
    if (!buffer.write(&place, sizeof place) ||
        !sendBounded(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(buffer.address())) ||
        !buffer.read(&place, sizeof place))
        return false;
    // The middle of the label, in the list's client coordinates: left 40 and right 100 give x 70.
    const LPARAM at = MAKELPARAM((place.left + place.right) / 2, (place.top + place.bottom) / 2);
    // The mouse's messages as the system posts them for a click at that point.
    return PostMessageW(list, WM_MOUSEMOVE, 0, at) && PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at) &&
           PostMessageW(list, WM_LBUTTONUP, 0, at);
}

// Gives failure messages a form like "Save" (Button).
std::string describe(HWND window)
{
    if (!window)
        return "(no window)";
    return "\"" + text(window) + "\" (" + platform::utf8FromWide(className(window)) + ")";
}

} // namespace vyr::window_driver
