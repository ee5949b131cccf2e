/*
 * Finds a window's dots per inch, from user32 where it offers the per-window call and from the
 * screen otherwise, and scales pixel sizes by it.
 */
#include "dpi.h"

namespace vyr::win32 {

int windowDpi(HWND window)
{
    // GetDpiForWindow exists from Windows 10 1607 on; the program runs on 7.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && window) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi != 0)
            return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

int scaledForDpi(HWND window, int pixelsAt96)
{
    // MulDiv rounds to the nearest pixel: 16 at 120 dpi become 20.
    return MulDiv(pixelsAt96, windowDpi(window), 96);
}

} // namespace vyr::win32
