// Wine's IP address control draws its four numbers in a small font of its own
// at the top of the box and the dots between them at the bottom, in the
// system font: in a template's 15 dialog units tall box "192 . 168" read as
// digits above a line of dots, in another size than the label beside it.
// Windows' own control takes the dialog's font and needs none of this.
#pragma once

#include <windows.h>

namespace vyr::win32 {

// Under Wine: the control's numbers in `font` (the dialog's), on the line on
// which the control draws its dots. Elsewhere: nothing.
void fitAddressControl(HWND addressControl, HFONT font);

// Where the control draws its dots, in its client pixels: the baseline of a
// "." drawn at the bottom of the client area less its 2-pixel sunken edge.
int addressDotBaseline(HWND addressControl);

} // namespace vyr::win32
