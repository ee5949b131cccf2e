#include "address_lock.h"

#include "utf8_text.h"

#include <windows.h>


namespace vyr::platform {

void NamedLock::release()
{
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

NamedLock::Result NamedLock::take(const std::string& name, std::string& error)
{
    release();
    // A named object of this session: it exists while a process holds a handle to it.
    // A backslash would name a namespace; none is wanted inside the name.
    std::wstring wide = wideFromUtf8(name);
    for (wchar_t& c : wide)
        if (c == L'\\')
            c = L'_';
    wide = L"Local\\" + wide;
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    if (mutex == nullptr) {
        error = "cannot take the lock: " + systemErrorText(GetLastError());
        return Result::Failed;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return Result::HeldElsewhere;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    return Result::Taken;
}

} // namespace vyr::platform
