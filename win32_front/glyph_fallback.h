// Texts the dialog's font cannot draw get a font that can. The editor's
// template asks for "System", whose face on a Windows that is not Chinese (and
// under Wine) has no Chinese glyphs, so "自定义命令", "发送" and "清除" showed as
// boxes; the About box's "宋体" may be missing altogether. Windows links fonts
// for only some faces, so the dialog does it itself, control by control.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vyr::win32 {

// Whether `font` has a glyph for every character of `text` (spaces aside);
// true when the font cannot tell.
bool fontDrawsAll(HFONT font, const std::wstring& text);

// The fonts a dialog's controls were given; they live as long as the dialog.
class GlyphFallback {
public:
    GlyphFallback() = default;
    GlyphFallback(const GlyphFallback&) = delete;
    GlyphFallback& operator=(const GlyphFallback&) = delete;
    ~GlyphFallback(); // after the dialog's controls are gone

    // Every child control of `dialog` whose text its font cannot draw gets a
    // font of the same height that can, when the system has one; the others
    // keep theirs.
    void apply(HWND dialog);
    // The same for one control, after its text changed.
    void applyTo(HWND control);

private:
    HFONT fontFor(HFONT current, const std::wstring& text);
    std::vector<HFONT> m_fonts;
};

} // namespace vyr::win32
