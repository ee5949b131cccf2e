/*
 * Reads the password from the console in UTF-16 units and returns it as UTF-8. The input mode is
 * saved first, changed for the one line and then put back, and both console handles are closed on
 * each way out.
 */
#include "console_password.h"

#include "utf8_text.h"

#include <windows.h>

#include <sodium.h>

namespace vyr::platform {

std::optional<std::string> readPasswordWithoutEcho(const std::string& prompt, bool& noConsole,
                                                   std::string& error)
{
    noConsole = false;
    // The console itself, even when standard input and output are redirected.
    const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD saved = 0;
    // GetConsoleMode fails on a handle that is no console, and otherwise fills `saved`, which the
    // restore below depends on.
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &saved)) {
        if (in != INVALID_HANDLE_VALUE)
            CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE)
            CloseHandle(out);
        noConsole = true;
        return std::nullopt;
    }
    // Line input lets the console handle Backspace before the text arrives, and ENABLE_ECHO_INPUT
    // is the one bit cleared.
    if (!SetConsoleMode(in, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD(ENABLE_ECHO_INPUT))) {
        error = "cannot turn the console's echo off: " + systemErrorText(GetLastError());
        CloseHandle(in);
        CloseHandle(out);
        return std::nullopt;
    }
    const std::wstring widePrompt = wideFromUtf8(prompt);
    DWORD written = 0;
    WriteConsoleW(out, widePrompt.data(), static_cast<DWORD>(widePrompt.size()), &written, nullptr);
    // Read as UTF-16, so any character typed arrives whole; the password is
    // the same UTF-8 bytes as on Linux.
    std::wstring line;
    wchar_t c = 0;
    for (;;) {
        DWORD n = 0;
        if (!ReadConsoleW(in, &c, 1, &n, nullptr) || n == 0 || c == L'\n')
            break;
        // Enter arrives as CR LF: the CR is dropped here and the LF ends the loop.
        if (c != L'\r')
            line += c;
    }
    SetConsoleMode(in, saved);
    // With echo off Enter shows nothing, so the line break is written by hand.
    WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
    CloseHandle(in);
    CloseHandle(out);
    std::string utf8 = utf8FromWide(line);
    // Wiped after the conversion that still needs it; the size is in bytes, so 8 units of 2 bytes
    // make 16.
    if (!line.empty())
        sodium_memzero(line.data(), line.size() * sizeof(wchar_t));
    c = 0;
    return utf8;
}

} // namespace vyr::platform
