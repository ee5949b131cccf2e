/*
 * Builds the password dialogs as templates in memory, runs them modally and returns what was
 * entered. Each asking function lays out its controls from top to bottom, keeps a state struct on
 * its own stack and passes its address through runDialog; the dialog procedure stores that pointer
 * at WM_INITDIALOG and writes the answer into the struct on OK. After Cancel, or when the dialog
 * could not be created, the answer is returned as it was initialised. WM_DESTROY wipes the
 * password fields however the dialog ends.
 */
#include "password_dialogs.h"

#include "dialog_template_bytes.h"
#include "secret_edit.h"
#include "utf8_text.h"

#include <initializer_list>

namespace vyr::win32 {
namespace {

using platform::wideFromUtf8;

const wchar_t kProgramName[] = L"Vyr_Config";

// Control numbers inside these dialogs.
enum : int {
    // The numbers stay clear of IDOK (1) and IDCANCEL (2), which arrive through the same
    // WM_COMMAND handling.
    kHeading = 100,
    kPassword = 101,
    kRememberSession = 102,
    kRememberComputer = 103,
    kCurrent = 201,
    kNext = 202,
    kRepeat = 203,
    kSetupCode = 204,
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr short kMargin = 7;

// The height is still 0 here. addButtons sets it, so that call comes last, after the other
// controls are placed.
Win32Dialog smallDialog(short width)
{
    Win32Dialog dialog;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_VISIBLE;
    dialog.caption = kProgramName;
    dialog.fontFace = L"MS Shell Dlg";
    dialog.fontPoints = 8;
    dialog.cx = width;
    return dialog;
}

Win32Control label(int id, const std::wstring& text, short x, short y, short cx, short cy)
{
    // SS_NOPREFIX shows an ampersand in a terminal's name as it is, instead of underlining the
    // letter after it.
    return {id, {kStaticClass, {}}, text, 0, kChild | SS_LEFT | SS_NOPREFIX, 0, x, y, cx, cy};
}

Win32Control passwordEdit(int id, short x, short y, short cx)
{
    return {id, {kEditClass, {}}, L"", 0, kChild | WS_TABSTOP | WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL, 0,
            x, y, cx, 14};
}

Win32Control checkBox(int id, const wchar_t* text, short y, short cx)
{
    return {id, {kButtonClass, {}}, text, 0, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0, kMargin, y, cx, 10};
}

// OK (the default, disabled until the fields it needs are filled) and Cancel
// at the bottom right; the dialog ends below them.
void addButtons(Win32Dialog& dialog, short y)
{
    // For a width of 220, OK starts at 109 and Cancel at 163: a gap of 4 between them, and the
    // right margin of 7 after Cancel's end at 213.
    dialog.controls.push_back({IDOK, {kButtonClass, {}}, L"OK", 0, kChild | WS_TABSTOP | WS_DISABLED | BS_DEFPUSHBUTTON,
                               0, static_cast<short>(dialog.cx - kMargin - 104), y, 50, 14});
    dialog.controls.push_back({IDCANCEL, {kButtonClass, {}}, L"Cancel", 0, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0,
                               static_cast<short>(dialog.cx - kMargin - 50), y, 50, 14});
    dialog.cy = static_cast<short>(y + 14 + kMargin);
}

int runDialog(HINSTANCE instance, HWND owner, const Win32Dialog& dialog, DLGPROC procedure, void* state)
{
    // The buffer has to outlive the modal call, which returns only once the dialog has ended.
    const std::vector<DWORD> bytes = templateBytes(dialog);
    const INT_PTR result = DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner,
                                                   procedure, reinterpret_cast<LPARAM>(state));
    // A failure (-1) becomes 0, which is neither IDOK nor IDCANCEL. The callers here ignore the
    // result and return the state's answer.
    return result < 0 ? 0 : static_cast<int>(result);
}

template <class State> State* stateOf(HWND window, UINT message, LPARAM lParam)
{
    // Some messages, such as WM_SETFONT, come before WM_INITDIALOG. The slot is still zero then,
    // so the caller gets null and must leave the message to the dialog manager.
    if (message == WM_INITDIALOG)
        SetWindowLongPtrW(window, DWLP_USER, lParam);
    return reinterpret_cast<State*>(GetWindowLongPtrW(window, DWLP_USER));
}

bool filled(HWND window, int id)
{
    HWND field = GetDlgItem(window, id);
    return field && GetWindowTextLengthW(field) > 0;
}

void wipeFields(HWND window, std::initializer_list<int> ids)
{
    for (int id : ids)
        wipeEdit(GetDlgItem(window, id));
}

// ---- the terminal's password ----

struct TerminalState {
    // Held by value, since the dialog wipes the typed password in it.
    ui::PasswordQuestion question;
    ui::PasswordAnswer answer;
};

INT_PTR CALLBACK terminalProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = stateOf<TerminalState>(window, message, lParam);
    if (!state)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        const std::wstring heading = wideFromUtf8(state->question.terminal) + L" is locked. Its password:";
        SetDlgItemTextW(window, kHeading, heading.c_str());
        // A password refused without proof that the terminal refused it is
        // offered again, so the technician need not type it twice.
        putEditSecret(GetDlgItem(window, kPassword), state->question.typed);
        // The field has the password from here on, so the copy in the state is not kept while the
        // dialog is open.
        state->question.typed.wipe();
        // The template creates OK disabled; a password offered again enables it without waiting
        // for a keystroke.
        EnableWindow(GetDlgItem(window, IDOK), filled(window, kPassword));
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window, kPassword)), TRUE);
        // FALSE tells the dialog manager that the focus is already set; with TRUE it would choose
        // the control itself.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kPassword:
            if (HIWORD(wParam) == EN_CHANGE)
                EnableWindow(GetDlgItem(window, IDOK), filled(window, kPassword));
            return TRUE;
        case IDOK:
            // The command can be sent even while the button is disabled, so the condition is
            // checked again.
            if (!filled(window, kPassword))
                return TRUE;
            state->answer.accepted = true;
            state->answer.password = takeEditSecret(GetDlgItem(window, kPassword));
            state->answer.rememberForSession = IsDlgButtonChecked(window, kRememberSession) == BST_CHECKED;
            // Without a keyring this box is not in the template, and a missing control reads as
            // unchecked.
            state->answer.rememberOnComputer = IsDlgButtonChecked(window, kRememberComputer) == BST_CHECKED;
            EndDialog(window, IDOK);
            return TRUE;
        // Escape and the caption's close button arrive here too, as the dialog manager turns both
        // into IDCANCEL.
        case IDCANCEL:
            EndDialog(window, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        wipeFields(window, {kPassword});
        return FALSE;
    }
    return FALSE;
}

// ---- a terminal's own password: set, change, remove ----

struct AdminState {
    // Points at the caller's question, which stays valid because the dialog is modal.
    const ui::AdminPasswordQuestion* question;
    ui::AdminPasswordAnswer answer;
    // These tell which fields the dialog has: setting a first password has no current one, and
    // removing a password has no next one.
    bool hasCurrent, hasNext;
};

std::wstring adminHeading(const ui::AdminPasswordQuestion& question)
{
    const std::wstring terminal = wideFromUtf8(question.terminal);
    switch (question.kind) {
    case ui::AdminQuestionKind::Set:
        return L"Lock " + terminal + L" with a password.";
    case ui::AdminQuestionKind::Change:
        return L"Change the password of " + terminal + L".";
    case ui::AdminQuestionKind::Remove:
        return L"Remove the password of " + terminal + L": anyone on its network can change it then.";
    }
    return {};
}

// Setting needs the new password and its repeat, changing needs the current one as well, and
// removing needs the current one alone.
bool adminComplete(HWND window, const AdminState& state)
{
    // The setup code may stay empty (a terminal without a label).
    return (!state.hasCurrent || filled(window, kCurrent)) &&
           (!state.hasNext || (filled(window, kNext) && filled(window, kRepeat)));
}

INT_PTR CALLBACK adminProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = stateOf<AdminState>(window, message, lParam);
    if (!state)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextW(window, kHeading, adminHeading(*state->question).c_str());
        return TRUE; // the first field takes the focus
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // The setup code is not among these, as its content does not affect whether OK is enabled.
        if ((id == kCurrent || id == kNext || id == kRepeat) && HIWORD(wParam) == EN_CHANGE) {
            EnableWindow(GetDlgItem(window, IDOK), adminComplete(window, *state));
            return TRUE;
        }
        if (id == IDOK) {
            if (!adminComplete(window, *state))
                return TRUE;
            // hasNext is tested first because the two fields do not exist when a password is being
            // removed.
            if (state->hasNext && !editsMatch(GetDlgItem(window, kNext), GetDlgItem(window, kRepeat))) {
                MessageBoxW(window, L"The two new passwords differ. Type the new password twice.", kProgramName,
                            MB_OK | MB_ICONWARNING);
                // The fields are masked, so the user cannot see which entry was mistyped; both
                // start over, while the current password and setup code stay.
                wipeFields(window, {kNext, kRepeat});
                EnableWindow(GetDlgItem(window, IDOK), FALSE);
                SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window, kNext)), TRUE);
                return TRUE;
            }
            // The repeated password is not taken, since it has just been found equal to the new
            // one.
            state->answer.accepted = true;
            state->answer.current = takeEditSecret(GetDlgItem(window, kCurrent));
            state->answer.setupCode = takeEditSecret(GetDlgItem(window, kSetupCode));
            state->answer.next = takeEditSecret(GetDlgItem(window, kNext));
            EndDialog(window, IDOK);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(window, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY:
        wipeFields(window, {kCurrent, kNext, kRepeat, kSetupCode});
        return FALSE;
    }
    return FALSE;
}

} // namespace

ui::PasswordAnswer askTerminalPassword(HINSTANCE instance, HWND owner, ui::PasswordQuestion question)
{
    constexpr short width = 220;
    constexpr short inner = width - 2 * kMargin;
    Win32Dialog dialog = smallDialog(width);
    dialog.controls.push_back(label(kHeading, L"", kMargin, kMargin, inner, 16));
    dialog.controls.push_back(passwordEdit(kPassword, kMargin, 26, inner));
    dialog.controls.push_back(checkBox(kRememberSession, L"Remember for this session", 46, inner));
    // The buttons follow the last check box: at 62 the dialog is 83 units high, and with the
    // second box they move to 76 and it is 97.
    short y = 62;
    if (question.keyringAvailable) {
        dialog.controls.push_back(checkBox(kRememberComputer, L"Remember on this computer", 60, inner));
        y = 76;
    }
    addButtons(dialog, y);

    // The question is moved from here, so its keyringAvailable has to be read before this line.
    TerminalState state{std::move(question), {}};
    runDialog(instance, owner, dialog, terminalProc, &state);
    return std::move(state.answer);
}

ui::AdminPasswordAnswer askAdminPasswordChange(HINSTANCE instance, HWND owner,
                                               const ui::AdminPasswordQuestion& question)
{
    constexpr short width = 240;
    constexpr short inner = width - 2 * kMargin;
    constexpr short labelWidth = 80;
    // The fields start at 7 + 80 + 4 = 91 and are 142 wide, ending at 233, the right margin of a
    // 240 wide dialog.
    constexpr short fieldX = kMargin + labelWidth + 4;
    constexpr short fieldWidth = width - kMargin - fieldX;
    Win32Dialog dialog = smallDialog(width);
    dialog.controls.push_back(label(kHeading, L"", kMargin, kMargin, inner, 24));
    short y = 36;
    // Each call adds one row and moves y down by 18. The order of the calls is also the order in
    // which Tab visits the fields.
    const auto addField = [&](int id, const wchar_t* text) {
        // Three units lower, the 8 unit high label is centred beside the 14 unit high field. Its
        // number is -1 because nothing looks it up.
        dialog.controls.push_back(label(-1, text, kMargin, static_cast<short>(y + 3), labelWidth, 8));
        dialog.controls.push_back(passwordEdit(id, fieldX, y, fieldWidth));
        y = static_cast<short>(y + 18);
    };
    AdminState state{&question, {}, question.kind != ui::AdminQuestionKind::Set,
                     question.kind != ui::AdminQuestionKind::Remove};
    if (state.hasCurrent)
        addField(kCurrent, L"Current password:");
    if (question.kind == ui::AdminQuestionKind::Set) {
        // The first password travels in a session opened with the code on the
        // unit's label, so a host in between learns nothing.
        dialog.controls.push_back(
            label(-1, L"Setup code: the code printed on the terminal's label.", kMargin, y, inner, 16));
        y = static_cast<short>(y + 18);
        addField(kSetupCode, L"Setup code:");
    }
    if (state.hasNext) {
        addField(kNext, L"New password:");
        addField(kRepeat, L"New password again:");
    }
    // Rows start at 36, so Remove puts the buttons at 58, Change at 94 and Set, with its note and
    // setup code, at 112.
    addButtons(dialog, static_cast<short>(y + 4));

    runDialog(instance, owner, dialog, adminProc, &state);
    return std::move(state.answer);
}

} // namespace vyr::win32
