// What screen readers hear of a control beyond its text (Active Accessibility
// annotations): the status line is named "Last command" and described by what
// it shows. Where the system has no annotation service nothing happens.
#pragma once

#include <windows.h>

#include <string>

namespace vyr::win32 {

void setAccessibleName(HWND control, const std::wstring& name);
// Sets the description and announces the change, as a status bar's would be.
void setAccessibleDescription(HWND control, const std::wstring& description);
// Drops the annotations before the control goes.
void clearAccessibleTexts(HWND control);

} // namespace vyr::win32
