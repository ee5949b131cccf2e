// Sizes given in pixels at 96 dots per inch, scaled to a window's resolution.
#pragma once

#include <windows.h>

namespace vyr::win32 {

// The window's dots per inch (its monitor's where the system tells them apart).
int windowDpi(HWND window);
int scaledForDpi(HWND window, int pixelsAt96);

} // namespace vyr::win32
