// Files on Windows: UTF-8 paths through the wide-character API.
#include "files.h"

#include "utf8_text.h"

#include <windows.h>

namespace vyr::platform {

namespace {

std::string failure(const std::string& what)
{
    return what + ": " + systemErrorText(GetLastError());
}

// Both separators name a folder on Windows.
std::size_t lastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

} // namespace

std::string lastFileError()
{
    return systemErrorText(GetLastError());
}

std::FILE* openFile(const std::string& path, const char* mode)
{
    // N: not inherited by child processes.
    return _wfopen(wideFromUtf8(path).c_str(), wideFromUtf8(std::string(mode) + "N").c_str());
}

FileBytes readFile(const std::string& path, std::size_t maxBytes)
{
    FileBytes r;
    // A folder is no file to read, as on Linux (where it opens, then fails the regular-file check).
    const DWORD attributes = GetFileAttributesW(wideFromUtf8(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        r.status = FileBytes::TooLarge;
        return r;
    }
    const HANDLE file = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        r.status = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? FileBytes::Missing
                                                                                 : FileBytes::Failed;
        r.error = "cannot open " + path + ": " + systemErrorText(code);
        return r;
    }
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
        static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
        CloseHandle(file);
        r.status = FileBytes::TooLarge;
        return r;
    }
    r.bytes.resize(static_cast<std::size_t>(size.QuadPart) + 1);
    std::size_t got = 0;
    while (got < r.bytes.size()) {
        DWORD n = 0;
        if (!ReadFile(file, r.bytes.data() + got, static_cast<DWORD>(r.bytes.size() - got), &n, nullptr)) {
            r.error = failure("cannot read " + path);
            CloseHandle(file);
            r.bytes.clear();
            return r;
        }
        if (n == 0)
            break;
        got += n;
    }
    CloseHandle(file);
    r.bytes.resize(got);
    r.status = got > maxBytes ? FileBytes::TooLarge : FileBytes::Read;
    return r;
}

bool makeDirectories(const std::string& path)
{
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\')
            continue;
        const std::string part = path.substr(0, i);
        if (part.size() == 2 && part[1] == ':') // a drive: "C:"
            continue;
        if (!CreateDirectoryW(wideFromUtf8(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return true;
}

void makeOwnerOnly(const std::string&)
{
    // The file keeps the ACL of its folder: under the user's profile
    // (%LOCALAPPDATA%) that is the user's own.
}

std::string replaceFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const std::size_t separator = lastSeparator(path);
    const std::string folder = separator == std::string::npos ? std::string(".") : path.substr(0, separator);
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    const std::string temp = folder + "\\." + name + ".tmp";
    const std::wstring wideTemp = wideFromUtf8(temp);
    const std::wstring widePath = wideFromUtf8(path);

    // Made new: a stale one left by a crash goes first (DeleteFileW removes a
    // link itself, never its target).
    if (!DeleteFileW(wideTemp.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return failure("cannot remove the stale " + temp);
    // The new file takes its folder's access list: under the user's profile
    // (%LOCALAPPDATA%) the user's own. (An explicit owner-only list would be
    // the Linux 0600; Wine maps the owner-rights entry to no access at all.)
    const HANDLE file = CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failure("cannot create " + temp);
    std::size_t put = 0;
    while (put < bytes.size()) {
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + put, static_cast<DWORD>(bytes.size() - put), &n, nullptr) || n == 0) {
            const std::string e = failure("cannot write " + temp);
            CloseHandle(file);
            DeleteFileW(wideTemp.c_str());
            return e;
        }
        put += n;
    }
    if (!FlushFileBuffers(file)) {
        const std::string e = failure("cannot flush " + temp);
        CloseHandle(file);
        DeleteFileW(wideTemp.c_str());
        return e;
    }
    CloseHandle(file);
    // ReplaceFileW gives the new file the old one's access rights and
    // attributes; with no old file, a plain move with write-through.
    if (GetFileAttributesW(widePath.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (ReplaceFileW(widePath.c_str(), wideTemp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                         nullptr))
            return {};
    }
    if (!MoveFileExW(wideTemp.c_str(), widePath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::string e = failure("cannot move " + temp + " to " + path);
        DeleteFileW(wideTemp.c_str());
        return e;
    }
    return {};
}

} // namespace vyr::platform
