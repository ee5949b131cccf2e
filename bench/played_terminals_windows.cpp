// played_terminals.h on Windows: the adapter list from GetAdaptersAddresses,
// processes through CreateProcessW with their standard output on a pipe.
#include "played_terminals.h"

// winsock2.h before windows.h, and both before iphlpapi.h.
#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace vyr::bench {

namespace {

// UTF-8 to UTF-16 in two calls: the first, without a buffer, only returns the length. The text's
// size is passed explicitly, so that length counts no terminating null.
std::wstring wide(const std::string& text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// One argument quoted as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote: there they are doubled and one more
        // escapes the quote, so one backslash and a quote become three backslashes and a quote. In
        // front of other characters they stay as they are, as in C:\bench.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::mutex processesMutex;
// Open handles of the started processes by id, guarded by processesMutex. An entry owns its handle
// until stopProcess takes it out and closes it.
std::map<pid_t, HANDLE> processes;

} // namespace

bool onlyLoopbackIsUp()
{
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    ULONG result =
        GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr, list, &size);
    // The call has stored the size it needs in size. The resize may move the buffer, so list is
    // taken from it again.
    if (result == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
        result = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr, list,
                                      &size);
    }
    if (result != NO_ERROR)
        return false;
    for (auto* a = list; a != nullptr; a = a->Next)
        if (a->OperStatus == IfOperStatusUp && a->IfType != IF_TYPE_SOFTWARE_LOOPBACK)
            return false;
    return true;
}

pid_t startUntilReady(const std::string& program, const std::vector<std::string>& arguments)
{
    std::wstring commandLine = quoted(wide(program));
    for (const std::string& a : arguments)
        commandLine += L" " + quoted(wide(a));

    // TRUE makes both pipe ends inheritable; the read end is taken back below, so the child gets
    // only the end it writes to.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0) ||
        !SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0)) {
        std::fprintf(stderr, "pipe for %s failed: %lu\n", program.c_str(), GetLastError());
        std::exit(1);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer. With no
    // application name, the program is the first quoted word. Handle inheritance must be on for
    // the pipe to reach the child.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started)) {
        std::fprintf(stderr, "%s did not start: error %lu\n", program.c_str(), GetLastError());
        std::exit(1);
    }
    // The child has its own copy now. If this one stayed open, ReadFile would wait forever on a
    // child that ended without a line.
    CloseHandle(writeEnd);
    CloseHandle(started.hThread);
    std::string line;
    char c;
    DWORD got = 0;
    while (ReadFile(readEnd, &c, 1, &got, nullptr) && got == 1 && c != '\n')
        line.push_back(c);
    CloseHandle(readEnd);
    if (line.find("ready") == std::string::npos) {
        std::fprintf(stderr, "%s did not start: %s\n", program.c_str(), line.c_str());
        std::exit(1);
    }
    const auto id = static_cast<pid_t>(started.dwProcessId);
    std::lock_guard lock(processesMutex);
    processes[id] = started.hProcess;
    return id;
}

pid_t startPlayedTerminals(const std::string& program, const std::vector<std::string>& arguments)
{
    return startUntilReady(program, arguments);
}

std::string thisProgram(const char* argv0)
{
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    // A result as large as the buffer means the path was cut off, so argv0 is used instead.
    if (n == 0 || n >= MAX_PATH * 4)
        return argv0;
    const int size = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), out.data(), size, nullptr, nullptr);
    return out;
}

void stopProcess(pid_t process)
{
    HANDLE handle = nullptr;
    {
        // The entry is removed under the lock, so a second call for the same id finds nothing and
        // returns. The wait of up to 10 s happens after the lock is released and holds up no other
        // start or stop.
        std::lock_guard lock(processesMutex);
        const auto found = processes.find(process);
        if (found == processes.end())
            return;
        handle = found->second;
        processes.erase(found);
    }
    TerminateProcess(handle, 0);
    WaitForSingleObject(handle, 10000);
    CloseHandle(handle);
}

} // namespace vyr::bench
