/*
 * Lines up the address control's number fields with its dots, by measuring the dots' font for the
 * baseline and the new font for the fields' top and height.
 */
#include "address_control_look.h"

namespace vyr::win32 {
namespace {

bool underWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A null font measures the one the DC starts with. The old font goes back before the DC is
// released.
TEXTMETRICW metricsOf(HWND window, HFONT font)
{
    TEXTMETRICW metrics{};
    HDC dc = GetDC(window);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    GetTextMetricsW(dc, &metrics);
    if (old)
        SelectObject(dc, old);
    ReleaseDC(window, dc);
    return metrics;
}

} // namespace

int addressDotBaseline(HWND addressControl)
{
    RECT client{};
    GetClientRect(addressControl, &client);
    // The control paints the dots with the font its DC starts with.
    return client.bottom - 2 - metricsOf(addressControl, nullptr).tmDescent;
}

void fitAddressControl(HWND addressControl, HFONT font)
{
    if (!addressControl || !font || !underWine())
        return;
    const TEXTMETRICW metrics = metricsOf(addressControl, font);
    // With a client bottom of 24, a dot descent of 3 and an ascent of 11, the baseline is 19 and
    // the top 8.
    const int top = addressDotBaseline(addressControl) - metrics.tmAscent;
    for (HWND field = GetWindow(addressControl, GW_CHILD); field; field = GetWindow(field, GW_HWNDNEXT)) {
        RECT place{};
        GetWindowRect(field, &place);
        // GetWindowRect answers in screen coordinates, but MoveWindow places a child in its
        // parent's.
        MapWindowPoints(nullptr, addressControl, reinterpret_cast<POINT*>(&place), 2);
        SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        MoveWindow(field, place.left, top > 0 ? top : 0, place.right - place.left, metrics.tmHeight, TRUE);
    }
}

} // namespace vyr::win32
