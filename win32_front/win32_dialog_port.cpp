/*
 * Builds a modal dialog from a template in memory and carries traffic both ways between its window
 * and a DialogLogic. Messages enter at dialogProc, find the port through a pointer stored in the
 * window, and are sorted by handle() into calls on the logic. The logic acts on the window through
 * the port's methods, which look a control up by number and send it messages; without a window or
 * such a control they do nothing or return a neutral value. Apart from post(), whose queue has a
 * mutex, the methods use unguarded state and belong on the window's thread.
 */
#include "win32_dialog_port.h"

#include "accessible_text.h"
#include "address_control_look.h"
#include "dialog_template_bytes.h"
#include "list_view.h"
#include "password_dialogs.h"
#include "resource_strings.h"
#include "secret_edit.h"
#include "utf8_text.h"

#include <commctrl.h>

#include <algorithm>

namespace vyr::win32 {
namespace {

using platform::utf8FromWide;
using platform::wideFromUtf8;

// The system menu's About item: the command number the device list's logic knows.
constexpr UINT kAboutCommand = 0x0010;
// One timer per dialog: setting it again under the same number replaces the running one.
constexpr UINT_PTR kTimerId = 1;
// Work posted from any thread waits behind this message.
constexpr UINT kPostedWork = WM_APP;

const wchar_t kProgramName[] = L"Vyr_Config";

// The dots a password edit shows for each character.
constexpr wchar_t kPasswordDot = L'\x25CF';

// The buffer has room for the terminator, and the count GetWindowTextW returns then trims it:
// "abc" reads into 4 units and is cut to 3. The trim also matters because GetWindowTextLengthW may
// report more than the text really has.
std::string windowText(HWND window)
{
    if (!window)
        return {};
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return utf8FromWide(text);
}

// The open list as wide as its longest entry (never narrower than the box):
// the templates' narrow boxes cut entries such as "WPA2-PSK" and
// "FDD-LTE/WCDMA" in the box itself, the list that opens need not.
void widenDropDown(HWND combo)
{
    HDC dc = GetDC(combo);
    // A fresh DC carries the system font, so the box's own font is selected before measuring. The
    // old object must go back before the DC is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0)));
    LONG widest = 0;
    const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // CB_GETLBTEXTLEN leaves out the terminator that CB_GETLBTEXT writes, hence the extra
        // unit; the resize drops it again.
        std::wstring entry(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        entry.resize(static_cast<std::size_t>(
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry.data()))));
        SIZE size{};
        GetTextExtentPoint32W(dc, entry.c_str(), static_cast<int>(entry.size()), &size);
        widest = std::max(widest, size.cx);
    }
    SelectObject(dc, old);
    ReleaseDC(combo, dc);
    RECT box{};
    GetWindowRect(combo, &box);
    // The list's edges, its scroll bar and the room the list keeps beside each entry.
    const LONG needed = widest + 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL) + 6;
    // With a widest entry of 100, edges of 2 and a scroll bar of 17, needed is 100 + 4 + 17 + 6 =
    // 127. A box 90 wide then gets a list of 127, while a box 150 wide keeps 150.
    SendMessageW(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(std::max(needed, box.right - box.left)), 0);
}

// A number the template does not have counts as a Label, a kind that command() and notify() both
// ignore.
ControlKind kindOf(int templateId, int controlId)
{
    const ControlTemplate* control = findControl(dialogTemplate(templateId), controlId);
    return control ? control->kind : ControlKind::Label;
}

} // namespace

int Win32DialogPort::run(HINSTANCE instance, HWND owner, int templateId, ui::DialogLogic& logic,
                         const std::vector<int>& omitted)
{
    Win32Dialog dialog = win32Dialog(dialogTemplate(templateId), templateId != kAboutDialogId);
    // Controls are dropped before the template bytes are made, so they never become windows. Later
    // calls naming them find no control and have no effect, though the loops over the template
    // still meet them and must check item().
    std::erase_if(dialog.controls, [&omitted](const Win32Control& control) {
        return std::find(omitted.begin(), omitted.end(), control.id) != omitted.end();
    });
    // Held as DWORDs because Windows wants a dialog template aligned to 4 bytes.
    const std::vector<DWORD> bytes = templateBytes(dialog);
    Win32DialogPort port(instance, templateId, logic);
    // The logic gets its port before any window exists. Control calls made from attach() are
    // therefore lost, while startTimer() and post() keep what they are given until initDialog().
    logic.attach(port);
    // Blocks until EndDialog, so the port and the logic, both reached by address, outlive the
    // window.
    const INT_PTR result = DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner,
                                                   &Win32DialogPort::dialogProc, reinterpret_cast<LPARAM>(&port));
    return static_cast<int>(result);
}

Win32DialogPort::Win32DialogPort(HINSTANCE instance, int templateId, ui::DialogLogic& logic)
    : m_instance(instance), m_templateId(templateId), m_logic(logic)
{
}

Win32DialogPort::~Win32DialogPort()
{
    // A dialog that never opened still drops what was posted to it.
    std::deque<std::function<void()>> dropped;
    {
        // The queue is emptied under the lock, but the dropped work is destroyed after it is
        // released: destroying a function can run foreign code, and a call to post() from there
        // would deadlock on this mutex.
        std::lock_guard lock(m_posted.mutex);
        m_posted.window = nullptr;
        m_posted.gone = true;
        dropped.swap(m_posted.work);
    }
}

INT_PTR CALLBACK Win32DialogPort::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Win32DialogPort* port = nullptr;
    // Some messages, WM_SETFONT among them, arrive before WM_INITDIALOG. The stored pointer is
    // still null then, and FALSE leaves them to the default handling.
    if (message == WM_INITDIALOG) {
        port = reinterpret_cast<Win32DialogPort*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        port->m_window = window;
    } else {
        port = reinterpret_cast<Win32DialogPort*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    return port ? port->handle(message, wParam, lParam) : FALSE;
}

INT_PTR Win32DialogPort::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return initDialog();
    case WM_COMMAND:
        command(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_NOTIFY:
        return notify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of a system command itself, so they are masked off:
        // 0x0013 still compares as 0x0010. Other commands return FALSE, which keeps moving, sizing
        // and closing with the dialog manager.
        if ((wParam & 0xFFF0) == kAboutCommand) {
            m_logic.onMenuCommand(kAboutCommand);
            return TRUE;
        }
        return FALSE;
    case WM_CONTEXTMENU:
        contextMenu(lParam);
        return TRUE;
    case WM_TIMER:
        if (wParam == kTimerId && m_tick) {
            // A copy: the tick may stop the timer, which lets go of m_tick.
            const std::function<void()> tick = m_tick;
            tick();
        }
        return TRUE;
    case kPostedWork:
        runPosted();
        return TRUE;
    case WM_DESTROY:
        destroy();
        return FALSE;
    default:
        return FALSE;
    }
}

BOOL Win32DialogPort::initDialog()
{
    bool waiting = false;
    {
        // Publishing the window and checking for waiting work under one lock leaves no gap. Work
        // queued earlier is covered by the single message below, and work queued later sees the
        // window and posts its own.
        std::lock_guard lock(m_posted.mutex);
        m_posted.window = m_window;
        waiting = !m_posted.work.empty();
    }
    if (waiting)
        PostMessageW(m_window, kPostedWork, 0, 0);

    if (m_templateId == kDeviceListDialogId) {
        // The About item after a separator; no item when the string is missing or empty.
        const char* about = resourceString(kAboutMenuStringId);
        HMENU systemMenu = GetSystemMenu(m_window, FALSE);
        if (about && *about && systemMenu) {
            AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(systemMenu, MF_STRING, kAboutCommand, wideFromUtf8(about).c_str());
        }
        // Loaded without LR_SHARED, so these icons belong to the port and destroy() has to free
        // them; WM_SETICON does not take them over.
        m_bigIcon = static_cast<HICON>(LoadImageW(m_instance, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
        m_smallIcon = static_cast<HICON>(LoadImageW(m_instance, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
        SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    }
    for (const ControlTemplate& control : dialogTemplate(m_templateId).controls) {
        if (control.kind == ControlKind::ListView && item(control.id))
            prepareListView(item(control.id));
        if (control.kind == ControlKind::IpAddress)
            fitAddressControl(item(control.id), reinterpret_cast<HFONT>(SendMessageW(m_window, WM_GETFONT, 0, 0)));
    }
    if (HWND status = item(kStatusLineControlId))
        setAccessibleName(status, L"Last command");
    // Starts a timer that was asked for before the window existed.
    if (m_tick && m_timerInterval > 0)
        SetTimer(m_window, kTimerId, static_cast<UINT>(m_timerInterval), nullptr);
    m_glyphs.apply(m_window);

    // Comes last, so the logic finds lists prepared, address controls fitted and fallback fonts
    // applied when it starts filling controls.
    m_logic.onInitDialog();
    // TRUE lets the dialog manager put the focus on the first control; a
    // logic that chose one keeps it.
    return m_focusChosen ? FALSE : TRUE;
}

// Enter and Esc arrive as IDOK and IDCANCEL even when the template has no such buttons, which is
// why both are handled before the lookup of the control. OK closes only when the logic agrees;
// Cancel closes without asking it.
void Win32DialogPort::command(int id, int code)
{
    if (id == IDOK && code == BN_CLICKED) {
        // Enter, or the button numbered 1.
        if (m_logic.onOk())
            EndDialog(m_window, IDOK);
        return;
    }
    if (id == IDCANCEL && code == BN_CLICKED) {
        // Esc, the close box, or the button numbered 2.
        EndDialog(m_window, IDCANCEL);
        return;
    }
    if (!item(id))
        return; // no control of ours (a menu of the system's)
    // Notification codes are numbered per control class, so a code means nothing without the kind:
    // CBN_SELCHANGE is 1, and so is the button code BN_PAINT.
    const ControlKind kind = kindOf(m_templateId, id);
    const bool clicked = code == BN_CLICKED &&
                         (kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton ||
                          kind == ControlKind::CheckBox);
    const bool chosen = code == CBN_SELCHANGE && kind == ControlKind::ComboBox;
    if (clicked || chosen)
        m_logic.onCommand(id);
}

// Only list views are answered. NM_CLICK from a list view carries an NMITEMACTIVATE, which makes
// the cast valid; the row is then worked out from the click's position.
INT_PTR Win32DialogPort::notify(const NMHDR& header)
{
    const int id = static_cast<int>(header.idFrom);
    if (kindOf(m_templateId, id) != ControlKind::ListView)
        return FALSE;
    if (header.code == NM_CLICK) {
        const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
        m_logic.onRowClicked(id, listRowAt(header.hwndFrom, click.ptAction));
        return TRUE;
    }
    if (header.code == LVN_GETINFOTIPW) {
        // The const is cast away because the answer to this notification is written into the
        // structure it came in.
        fillListTip(*reinterpret_cast<NMLVGETINFOTIPW*>(const_cast<NMHDR*>(&header)));
        return TRUE;
    }
    return FALSE;
}

void Win32DialogPort::contextMenu(LPARAM where)
{
    // The logic supplies the items afresh for each opening; an empty list means no menu.
    const std::vector<ui::MenuItem> items = m_logic.contextMenu();
    if (items.empty())
        return;
    HMENU menu = CreatePopupMenu();
    for (const ui::MenuItem& entry : items) {
        AppendMenuW(menu, MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED), static_cast<UINT_PTR>(entry.command),
                    wideFromUtf8(entry.text).c_str());
    }
    // Screen coordinates are signed 16-bit halves. On a monitor left of the main one, a low word
    // of 0xFFF6 must become -10, not 65526.
    POINT at{static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
    if (where == -1) {
        // From the keyboard (Shift+F10, the menu key): below the focused control.
        RECT rect{};
        HWND focused = GetFocus();
        GetWindowRect(focused && IsChild(m_window, focused) ? focused : m_window, &rect);
        at = {rect.left, rect.bottom};
    }
    // TPM_RETURNCMD hands the choice back here instead of sending WM_COMMAND, where it could be
    // taken for a control's number. Zero means the menu was dismissed, so an item with command 0
    // could not be told from that.
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, m_window, nullptr));
    // Destroyed before the logic runs, since the command may open a dialog and stay away for long.
    DestroyMenu(menu);
    if (chosen != 0)
        m_logic.onMenuCommand(chosen);
}

void Win32DialogPort::runPosted()
{
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(m_posted.mutex);
        // The whole queue is taken under the lock and run without it, in the order posted. A piece
        // may therefore call post() itself; its work goes into the now empty queue with a message
        // of its own. When several messages are pending, the first one drains the queue and the
        // others find nothing.
        work.swap(m_posted.work);
    }
    for (std::function<void()>& piece : work) {
        if (!m_window)
            break;
        piece();
    }
}

// Runs on WM_DESTROY, when the child controls still exist, so they can still be reached by number.
// The timer and the queue are shut first, so nothing new comes in during the logic's own clean-up;
// secret edits are wiped after it, which lets onDestroy() still read them.
void Win32DialogPort::destroy()
{
    KillTimer(m_window, kTimerId);
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_posted.mutex);
        m_posted.window = nullptr;
        m_posted.gone = true;
        dropped.swap(m_posted.work);
    }
    m_logic.onDestroy();
    for (int id : m_secrets)
        wipeEdit(item(id));
    for (const ControlTemplate& control : dialogTemplate(m_templateId).controls) {
        if (control.kind == ControlKind::ListView && item(control.id))
            releaseListView(item(control.id));
    }
    if (HWND status = item(kStatusLineControlId))
        clearAccessibleTexts(status);
    for (HICON icon : {m_bigIcon, m_smallIcon}) {
        if (icon)
            DestroyIcon(icon);
    }
    m_bigIcon = m_smallIcon = nullptr;
}

HWND Win32DialogPort::item(int id) const
{
    return m_window ? GetDlgItem(m_window, id) : nullptr;
}

// ---- texts ----

std::string Win32DialogPort::text(int id) const
{
    // A secret edit's text too: the editor's data exchange reads the Wi-Fi
    // and dial-up passwords like any field (the dots keep it off the screen
    // and the clipboard).
    return windowText(item(id));
}

void Win32DialogPort::setText(int id, const std::string& text)
{
    if (HWND control = item(id)) {
        SetWindowTextW(control, wideFromUtf8(text).c_str());
        m_glyphs.applyTo(control);
    }
}

// Replaces the selection if there is one; FALSE keeps the change out of the edit's undo.
void Win32DialogPort::insertAtCaret(int id, const std::string& text)
{
    if (HWND control = item(id))
        SendMessageW(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wideFromUtf8(text).c_str()));
}

void Win32DialogPort::makeSecret(int id)
{
    HWND control = item(id);
    if (!control)
        return;
    // Remembered so that destroy() wipes this edit when the dialog goes.
    m_secrets.insert(id);
    SendMessageW(control, EM_SETPASSWORDCHAR, kPasswordDot, 0);
    // An edit does not redraw itself when its password character changes, so text already there
    // would stay readable.
    InvalidateRect(control, nullptr, TRUE);
}

SecretBytes Win32DialogPort::takeSecret(int id)
{
    return takeEditSecret(item(id));
}

// Limits what the user types or pastes, not what setText() puts in. Zero does not forbid input:
// Windows takes it as the largest size.
void Win32DialogPort::setTextLimit(int id, int maxChars)
{
    HWND control = item(id);
    if (!control || maxChars < 0)
        return;
    // The edit counts UTF-16 units, as the platform's edits always have.
    const UINT message = kindOf(m_templateId, id) == ControlKind::ComboBox ? CB_LIMITTEXT : EM_LIMITTEXT;
    SendMessageW(control, message, static_cast<WPARAM>(maxChars), 0);
}

// ---- check boxes ----

bool Win32DialogPort::isChecked(int id) const
{
    HWND control = item(id);
    return control && SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32DialogPort::setChecked(int id, bool checked)
{
    if (HWND control = item(id))
        SendMessageW(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// ---- drop-down lists ----

void Win32DialogPort::setEntries(int id, const std::vector<std::string>& entries)
{
    HWND control = item(id);
    if (!control)
        return;
    // Resetting also drops the selection, so callers have to select again after new entries.
    SendMessageW(control, CB_RESETCONTENT, 0, 0);
    // By position: a list with the sorted style keeps the order given.
    for (std::size_t i = 0; i < entries.size(); ++i)
        SendMessageW(control, CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(wideFromUtf8(entries[i]).c_str()));
    widenDropDown(control);
}

int Win32DialogPort::entryCount(int id) const
{
    HWND control = item(id);
    return control ? static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0)) : 0;
}

// CB_GETCURSEL gives -1 when nothing is selected, the same answer as for a missing control.
int Win32DialogPort::selection(int id) const
{
    HWND control = item(id);
    return control ? static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0)) : -1;
}

void Win32DialogPort::select(int id, int position)
{
    HWND control = item(id);
    if (!control)
        return;
    // A position the list does not have leaves it without a selection, as
    // Windows' list does (Wine's keeps the old one: say -1 outright).
    const bool inList = position >= 0 && position < static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0));
    SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(inList ? position : -1), 0);
}

// ---- the IPv4 address control ----

std::uint32_t Win32DialogPort::address(int id) const
{
    DWORD value = 0;
    if (HWND control = item(id))
        SendMessageW(control, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
    return value;
}

bool Win32DialogPort::isAddressBlank(int id) const
{
    HWND control = item(id);
    return !control || SendMessageW(control, IPM_ISBLANK, 0, 0) != 0;
}

void Win32DialogPort::setAddress(int id, std::uint32_t hostOrder)
{
    if (HWND control = item(id))
        SendMessageW(control, IPM_SETADDRESS, 0, static_cast<LPARAM>(hostOrder));
}

void Win32DialogPort::clearAddress(int id)
{
    if (HWND control = item(id))
        SendMessageW(control, IPM_CLEARADDRESS, 0, 0);
}

// ---- the report-style list ----

void Win32DialogPort::setColumns(int id, const std::vector<ui::ListColumn>& columns)
{
    if (HWND control = item(id))
        setListColumns(control, columns);
}

void Win32DialogPort::clearRows(int id)
{
    if (HWND control = item(id))
        SendMessageW(control, LVM_DELETEALLITEMS, 0, 0);
}

void Win32DialogPort::insertRow(int id, int position, const std::vector<std::string>& cells)
{
    if (HWND control = item(id))
        insertListRow(control, position, cells);
}

int Win32DialogPort::rowCount(int id) const
{
    HWND control = item(id);
    return control ? static_cast<int>(SendMessageW(control, LVM_GETITEMCOUNT, 0, 0)) : 0;
}

std::string Win32DialogPort::cellText(int id, int row, int column) const
{
    HWND control = item(id);
    return control ? listCellText(control, row, column) : std::string();
}

void Win32DialogPort::setRowMark(int id, int row, ui::RowMark mark)
{
    if (HWND control = item(id))
        setListRowMark(control, row, mark);
}

// ---- any control ----

void Win32DialogPort::setEnabled(int id, bool enabled)
{
    if (HWND control = item(id))
        EnableWindow(control, enabled ? TRUE : FALSE);
}

bool Win32DialogPort::isEnabled(int id) const
{
    HWND control = item(id);
    return control && IsWindowEnabled(control);
}

void Win32DialogPort::setVisible(int id, bool visible)
{
    // SW_SHOWNA shows the control without activating it, so the focus stays where it is.
    if (HWND control = item(id))
        ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
}

void Win32DialogPort::setFocus(int id)
{
    HWND control = item(id);
    if (!control)
        return;
    // Through the dialog manager, so the default button follows the focus.
    SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    // Read once, when initDialog() returns; without it the dialog manager would move the focus
    // back to the first control.
    m_focusChosen = true;
}

// ---- what the user is told and asked ----

void Win32DialogPort::showStatus(const std::string& text)
{
    HWND status = item(kStatusLineControlId);
    if (!status)
        return;
    const std::wstring wide = wideFromUtf8(text);
    SetWindowTextW(status, wide.c_str());
    // The same text goes to assistive tools as the description, beside the fixed name set in
    // initDialog().
    setAccessibleDescription(status, wide);
}

// The box runs its own message loop, so timer ticks and posted work still reach this dialog while
// it is open. Callers must expect their state to have changed on return.
void Win32DialogPort::showMessage(const std::string& text, ui::MessageKind kind)
{
    const UINT icon = kind == ui::MessageKind::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
    MessageBoxW(m_window, wideFromUtf8(text).c_str(), kProgramName, MB_OK | icon);
}

bool Win32DialogPort::askYesNo(const std::string& text)
{
    // "No" is the default button, so an unthinking Enter does not agree.
    return MessageBoxW(m_window, wideFromUtf8(text).c_str(), kProgramName,
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

ui::PasswordAnswer Win32DialogPort::askPassword(ui::PasswordQuestion question)
{
    return askTerminalPassword(m_instance, m_window, std::move(question));
}

ui::AdminPasswordAnswer Win32DialogPort::askAdminPasswords(const ui::AdminPasswordQuestion& question)
{
    return askAdminPasswordChange(m_instance, m_window, question);
}

// ---- the window's thread, the timer, other dialogs ----

void Win32DialogPort::post(std::function<void()> work)
{
    std::lock_guard lock(m_posted.mutex);
    if (m_posted.gone)
        return;
    m_posted.work.push_back(std::move(work));
    // Before the window exists the work waits; the dialog's start posts it.
    if (m_posted.window)
        PostMessageW(m_posted.window, kPostedWork, 0, 0);
}

void Win32DialogPort::startTimer(int intervalMs, std::function<void()> tick)
{
    m_tick = std::move(tick);
    m_timerInterval = intervalMs;
    // Without a window the tick and interval are only stored, and initDialog() sets the timer.
    if (m_window)
        SetTimer(m_window, kTimerId, static_cast<UINT>(intervalMs), nullptr);
}

void Win32DialogPort::stopTimer()
{
    if (m_window)
        KillTimer(m_window, kTimerId);
    // KillTimer leaves a WM_TIMER already in the queue; with m_tick empty, handle() ignores it.
    m_tick = nullptr;
    m_timerInterval = 0;
}

// The child gets a port of its own and this window as owner, which stays disabled until the child
// closes.
int Win32DialogPort::runChild(int templateId, ui::DialogLogic& logic)
{
    const int result = run(m_instance, m_window, templateId, logic);
    if (result < 0) {
        // The logic learns that the dialog closed without OK; the user why.
        const std::string why = platform::systemErrorText(GetLastError());
        showMessage("The window could not be opened: " + why + ".", ui::MessageKind::Warning);
        return IDCANCEL;
    }
    return result;
}

void Win32DialogPort::close(int result)
{
    // EndDialog only marks the dialog for closing; it goes once the current message handler has
    // returned, so code after close() still runs with a live window.
    if (m_window)
        EndDialog(m_window, result);
}

} // namespace vyr::win32
