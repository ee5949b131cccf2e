/*
 * Runs one child process at a time and copies bytes in and out of another process's memory. The
 * process handle doubles as the state: null means that no process is held, and each way of letting
 * go zeroes the record. RemoteBuffer borrows its handle, so it must be destroyed before that
 * handle is closed.
 */
#include "program_under_test.h"

#include "utf8_text.h"

#include <vector>

namespace vyr::window_driver {

ProgramUnderTest::~ProgramUnderTest()
{
    stop();
}

bool ProgramUnderTest::start(const std::wstring& program, const std::wstring& folder, std::string& error)
{
    // An earlier process is ended first, or its handles would be overwritten and leak.
    stop();
    // The command line is the program's name alone, quoted as Windows quotes it.
    std::wstring commandLine = L"\"" + program + L"\"";
    // CreateProcessW may write into the command line, so it gets a mutable, null-terminated copy.
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info_)) {
        error = "CreateProcessW(" + platform::utf8FromWide(program) +
                ") failed: " + platform::systemErrorText(GetLastError());
        info_ = {};
        return false;
    }
    return true;
}

bool ProgramUnderTest::running() const
{
    return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

namespace {

BOOL CALLBACK closeWindowOf(HWND window, LPARAM processId)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Posted rather than sent, so a hung window cannot block the enumeration.
    if (owner == static_cast<DWORD>(processId) && IsWindowVisible(window))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

} // namespace

void ProgramUnderTest::stop(DWORD graceMs)
{
    if (!info_.hProcess)
        return;
    if (running()) {
        EnumWindows(closeWindowOf, static_cast<LPARAM>(info_.dwProcessId));
        if (WaitForSingleObject(info_.hProcess, graceMs) == WAIT_TIMEOUT) {
            TerminateProcess(info_.hProcess, 1);
            // TerminateProcess returns before the process is gone, hence a second, bounded wait.
            WaitForSingleObject(info_.hProcess, 5000);
        }
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
    // A later stop, such as the destructor's, now returns at once.
    info_ = {};
}

void ProgramUnderTest::leaveRunning()
{
    if (!info_.hProcess)
        return;
    // Closing handles does not end the process.
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
    info_ = {};
}

RemoteBuffer::RemoteBuffer(HANDLE process, std::size_t size)
    : process_(process),
      address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)), size_(size)
{
}

RemoteBuffer::~RemoteBuffer()
{
    // MEM_RELEASE demands a size of 0 and frees the whole block.
    if (address_)
        VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
}

bool RemoteBuffer::write(const void* bytes, std::size_t size, std::size_t offset)
{
    SIZE_T written = 0;
    // A partial copy counts as failure.
    return address_ && offset + size <= size_ &&
           WriteProcessMemory(process_, address(offset), bytes, size, &written) && written == size;
}

bool RemoteBuffer::read(void* bytes, std::size_t size, std::size_t offset) const
{
    SIZE_T got = 0;
    return address_ && offset + size <= size_ &&
           ReadProcessMemory(process_, address(offset), bytes, size, &got) && got == size;
}

} // namespace vyr::window_driver
