// The password dialogs of locked terminals as a person uses them: characters
// typed into the dotted fields, boxes ticked, OK or Cancel clicked; what the
// window logic gets back is checked. A second thread plays the person while
// the dialog runs modally on the test's thread. Needs a display
// (on_display.sh gives it one); without one the cases are skipped.
#include "password_dialogs.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

using vyr::ui::AdminPasswordAnswer;
using vyr::ui::AdminPasswordQuestion;
using vyr::ui::AdminQuestionKind;
using vyr::ui::PasswordAnswer;
using vyr::ui::PasswordQuestion;

// The dialogs' control numbers.
constexpr int kHeading = 100;
constexpr int kPassword = 101;
constexpr int kRememberSession = 102;
constexpr int kRememberComputer = 103;
// The fields of the dialog that askAdminPasswordChange opens. Which of them exist depends on the
// question's kind: the tests expect no kSetupCode for Change and no kCurrent for Set.
constexpr int kCurrent = 201;
constexpr int kNext = 202;
constexpr int kRepeat = 203;
constexpr int kSetupCode = 204;

// A visible dialog of `thread` other than `except`, waited for up to 5 s.
HWND waitForDialog(DWORD thread, HWND except = nullptr)
{
    // The enumeration callback has to be a plain function pointer, so the lambda captures nothing
    // and gets its input and result through this struct, passed as LPARAM.
    struct Search {
        HWND except;
        HWND found = nullptr;
    } search{except};
    // 100 tries with 50 ms of sleep between them make the 5 s. After that the result is null,
    // which callers must check before using the window.
    for (int i = 0; i < 100 && !search.found; ++i) {
        EnumThreadWindows(
            thread,
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                wchar_t name[16] = {};
                GetClassNameW(window, name, 16);
                // #32770 is the system's window class for dialogs, and message boxes have it too.
                // That is why the same search finds a warning once its owner is passed as
                // `except`.
                if (window != s->except && IsWindowVisible(window) && std::wstring(name) == L"#32770") {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            Sleep(50);
    }
    return search.found;
}

// Typing: each character reaches the focused field as the keyboard's would.
void type(HWND dialog, int field, const std::wstring& text)
{
    HWND edit = GetDlgItem(dialog, field);
    // SendMessageW returns after the dialog's thread has handled the character, so a state read
    // next already reflects it. The 1 is the repeat count.
    for (wchar_t c : text)
        SendMessageW(edit, WM_CHAR, c, 1);
}

void click(HWND dialog, int control)
{
    // Sending waits until the button's handler is done. A click that opens another modal window
    // must be posted instead, or this thread would be stuck until that window closes.
    SendMessageW(GetDlgItem(dialog, control), BM_CLICK, 0, 0);
}

std::wstring textOf(HWND dialog, int control)
{
    wchar_t text[256] = {};
    GetDlgItemTextW(dialog, control, text, 256);
    return text;
}

std::string secretText(const vyr::SecretBytes& secret)
{
    // Built with the size, so a zero byte inside the secret would not cut the comparison short.
    return std::string(secret.c_str(), secret.size());
}

class Win32PasswordDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        HWND probe = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        // A window that cannot be made means there is no display, and the skip keeps the test body
        // from running. With VYR_TEST_DISPLAY set a display was promised, so the same result is a
        // failure instead of a quiet skip.
        if (!probe) {
            if (std::getenv("VYR_TEST_DISPLAY"))
                FAIL() << "no window on the test display";
            GTEST_SKIP() << "no window can be made here (no display)";
        }
        DestroyWindow(probe);
    }
    // Taken on the test's thread, which also runs the dialog. The person's thread needs this id to
    // find the window, as its own id would list the wrong thread's windows.
    const DWORD m_thread = GetCurrentThreadId();
    const HINSTANCE m_instance = GetModuleHandleW(nullptr);
};

TEST_F(Win32PasswordDialogs, TheTypedPasswordAndTheTickedBoxReachTheLogic)
{
    // The flags start as the opposite of what is expected, so a person who finds no dialog and
    // returns early makes the checks fail.
    struct Seen {
        std::wstring heading;
        bool dotted = false, okWhileEmpty = true, okWhenTyped = false, offeredAgain = false;
    } seen;
    // Started before the dialog opens, because askTerminalPassword blocks this thread until the
    // dialog is closed.
    std::thread person([&] {
        HWND dialog = waitForDialog(m_thread);
        if (!dialog)
            return;
        seen.heading = textOf(dialog, kHeading);
        seen.dotted = GetWindowLongW(GetDlgItem(dialog, kPassword), GWL_STYLE) & ES_PASSWORD;
        // The password refused before is offered again; the person types anew.
        seen.offeredAgain = GetWindowTextLengthW(GetDlgItem(dialog, kPassword)) == 3;
        // Emptied first, so that the typing does not add to the "old" offered by the dialog and
        // the state of OK can be read for an empty field.
        SetDlgItemTextW(dialog, kPassword, L"");
        seen.okWhileEmpty = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        type(dialog, kPassword, L"geheim 密码");
        seen.okWhenTyped = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        // Just one of the two boxes is ticked, so an answer that mixed up the two remember flags
        // would show.
        click(dialog, kRememberComputer);
        click(dialog, IDOK);
    });
    PasswordQuestion question;
    question.terminal = "Terminal 3 at 127.0.0.3";
    question.keyringAvailable = true;
    question.typed = vyr::SecretBytes("old");
    const PasswordAnswer answer = vyr::win32::askTerminalPassword(m_instance, nullptr, std::move(question));
    // The join comes before the checks: `seen` is written by the other thread without a lock, and
    // joining makes those writes visible here.
    person.join();

    EXPECT_EQ(seen.heading, L"Terminal 3 at 127.0.0.3 is locked. Its password:");
    EXPECT_TRUE(seen.dotted);
    EXPECT_TRUE(seen.offeredAgain);
    EXPECT_FALSE(seen.okWhileEmpty);
    EXPECT_TRUE(seen.okWhenTyped);
    ASSERT_TRUE(answer.accepted);
    // Typed as UTF-16 and returned as UTF-8: seven bytes for "geheim " and three for each of the
    // two Chinese characters, 13 in all.
    EXPECT_EQ(secretText(answer.password), "geheim 密码");
    EXPECT_TRUE(answer.rememberOnComputer);
    EXPECT_FALSE(answer.rememberForSession);
}

TEST_F(Win32PasswordDialogs, WithoutAKeyringNothingIsKeptOnTheComputerAndCancelSendsNothing)
{
    bool computerBox = true;
    std::thread person([&] {
        HWND dialog = waitForDialog(m_thread);
        if (!dialog)
            return;
        // GetDlgItem gives null for a control the dialog does not have, so this tests that the box
        // is absent, not just disabled. The question below leaves keyringAvailable at its default.
        computerBox = GetDlgItem(dialog, kRememberComputer) != nullptr;
        type(dialog, kPassword, L"typed");
        click(dialog, kRememberSession);
        // Cancelled after typing and ticking, so the empty password checked below shows that typed
        // text is dropped, not that there was none.
        click(dialog, IDCANCEL);
    });
    PasswordQuestion question;
    question.terminal = "Terminal 4 at 127.0.0.4";
    const PasswordAnswer answer = vyr::win32::askTerminalPassword(m_instance, nullptr, std::move(question));
    person.join();

    EXPECT_FALSE(computerBox);
    EXPECT_FALSE(answer.accepted);
    EXPECT_TRUE(answer.password.empty());
}

// Two new passwords that differ: a warning, both fields emptied, the dialog
// stays; typed alike, they go with the current one.
TEST_F(Win32PasswordDialogs, ChangingNeedsTheNewPasswordTwiceAlike)
{
    struct Seen {
        std::wstring heading;
        bool setupField = true, okHalfFilled = true, warned = false, stayed = false;
        // -1 is no possible length. Starting at 0 would let the checks for emptied fields pass
        // without the fields having been read.
        int nextLeft = -1, repeatLeft = -1, currentLeft = -1;
    } seen;
    std::thread person([&] {
        HWND dialog = waitForDialog(m_thread);
        if (!dialog)
            return;
        seen.heading = textOf(dialog, kHeading);
        seen.setupField = GetDlgItem(dialog, kSetupCode) != nullptr;
        type(dialog, kCurrent, L"old");
        type(dialog, kNext, L"new one");
        seen.okHalfFilled = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        type(dialog, kRepeat, L"new 0ne");
        // Posted, not sent: the handler of OK opens the warning and does not return until it is
        // closed, and this thread is the one that closes it.
        PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        // The password dialog is still visible behind the warning, so it has to be excluded or the
        // search could return it again.
        HWND warning = waitForDialog(m_thread, dialog);
        seen.warned = warning != nullptr;
        if (warning)
            SendMessageW(warning, WM_COMMAND, IDOK, 0);
        // The warning has handled its OK, but the dialog's thread still has to return from the
        // message box and empty the fields. The pause gives it time before they are read.
        Sleep(200);
        seen.stayed = IsWindow(dialog) && IsWindowVisible(dialog);
        seen.nextLeft = GetWindowTextLengthW(GetDlgItem(dialog, kNext));
        seen.repeatLeft = GetWindowTextLengthW(GetDlgItem(dialog, kRepeat));
        seen.currentLeft = GetWindowTextLengthW(GetDlgItem(dialog, kCurrent));
        // The second round types into the emptied fields and leaves the current password alone, so
        // "old" in the answer is the text from before the warning.
        type(dialog, kNext, L"same");
        type(dialog, kRepeat, L"same");
        click(dialog, IDOK);
    });
    AdminPasswordQuestion question;
    question.kind = AdminQuestionKind::Change;
    question.terminal = "Terminal 3";
    const AdminPasswordAnswer answer = vyr::win32::askAdminPasswordChange(m_instance, nullptr, question);
    person.join();

    EXPECT_EQ(seen.heading, L"Change the password of Terminal 3.");
    EXPECT_FALSE(seen.setupField);
    EXPECT_FALSE(seen.okHalfFilled);
    EXPECT_TRUE(seen.warned);
    EXPECT_TRUE(seen.stayed);
    EXPECT_EQ(seen.nextLeft, 0);
    EXPECT_EQ(seen.repeatLeft, 0);
    EXPECT_EQ(seen.currentLeft, 3);
    ASSERT_TRUE(answer.accepted);
    EXPECT_EQ(secretText(answer.current), "old");
    EXPECT_EQ(secretText(answer.next), "same");
}

TEST_F(Win32PasswordDialogs, LockingAsksNoCurrentPasswordAndTheSetupCodeMayStayEmpty)
{
    bool currentField = true;
    std::thread person([&] {
        HWND dialog = waitForDialog(m_thread);
        if (!dialog)
            return;
        // Read while the dialog is open, since its controls are gone after OK. The setup code is
        // left untouched, and OK must still be accepted.
        currentField = GetDlgItem(dialog, kCurrent) != nullptr;
        type(dialog, kNext, L"pw");
        type(dialog, kRepeat, L"pw");
        click(dialog, IDOK);
    });
    AdminPasswordQuestion question;
    question.kind = AdminQuestionKind::Set;
    question.terminal = "Terminal 5";
    const AdminPasswordAnswer answer = vyr::win32::askAdminPasswordChange(m_instance, nullptr, question);
    person.join();

    EXPECT_FALSE(currentField);
    ASSERT_TRUE(answer.accepted);
    EXPECT_EQ(secretText(answer.next), "pw");
    EXPECT_TRUE(answer.setupCode.empty());
    EXPECT_TRUE(answer.current.empty());
}

} // namespace
