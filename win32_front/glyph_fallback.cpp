#include "glyph_fallback.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <set>

namespace vyr::win32 {
namespace {

std::wstring windowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

HFONT fontOf(HWND window)
{
    auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    return font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

// The scalable faces the system has, the ones made for Chinese first (they
// are the ones likely to draw what is missing), in a stable order.
std::vector<std::wstring> findCandidateFaces()
{
    struct Found {
        std::set<std::wstring> chinese, other;
    } found;
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(
        screen, &wanted,
        [](const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM context) -> int {
            auto& into = *reinterpret_cast<Found*>(context);
            const std::wstring face = font->lfFaceName;
            if (!(type & TRUETYPE_FONTTYPE) || face.empty() || face[0] == L'@')
                return 1; // bitmap faces scale badly; '@' faces are drawn on their side
            const bool chinese = font->lfCharSet == GB2312_CHARSET || font->lfCharSet == CHINESEBIG5_CHARSET;
            (chinese ? into.chinese : into.other).insert(face);
            return 1;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    std::vector<std::wstring> faces(found.chinese.begin(), found.chinese.end());
    for (const std::wstring& face : found.other) {
        if (!found.chinese.count(face))
            faces.push_back(face);
    }
    return faces;
}

// Asked once: the fonts a program sees do not change while it runs.
const std::vector<std::wstring>& candidateFaces()
{
    static const std::vector<std::wstring> faces = findCandidateFaces();
    return faces;
}

} // namespace

bool fontDrawsAll(HFONT font, const std::wstring& text)
{
    std::wstring drawn;
    std::copy_if(text.begin(), text.end(), std::back_inserter(drawn),
                 [](wchar_t c) { return !std::iswspace(c) && c != L'&'; });
    if (drawn.empty())
        return true;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, font);
    std::vector<WORD> glyphs(drawn.size());
    const DWORD got = GetGlyphIndicesW(dc, drawn.c_str(), static_cast<int>(drawn.size()), glyphs.data(),
                                       GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, old);
    DeleteDC(dc);
    // A font that cannot say (GDI_ERROR: a raster face on some systems) is
    // left as it is: only a glyph known to be missing changes a control's font.
    return got == GDI_ERROR || std::find(glyphs.begin(), glyphs.end(), WORD{0xFFFF}) == glyphs.end();
}

GlyphFallback::~GlyphFallback()
{
    for (HFONT font : m_fonts)
        DeleteObject(font);
}

void GlyphFallback::apply(HWND dialog)
{
    for (HWND control = GetWindow(dialog, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT))
        applyTo(control);
}

void GlyphFallback::applyTo(HWND control)
{
    const std::wstring text = windowText(control);
    const HFONT current = fontOf(control);
    if (text.empty() || fontDrawsAll(current, text))
        return;
    if (HFONT better = fontFor(current, text))
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(better), TRUE);
}

HFONT GlyphFallback::fontFor(HFONT current, const std::wstring& text)
{
    // One already made for another control of this dialog, first.
    for (HFONT made : m_fonts) {
        if (fontDrawsAll(made, text))
            return made;
    }
    LOGFONTW like{};
    GetObjectW(current, sizeof like, &like);
    for (const std::wstring& face : candidateFaces()) {
        LOGFONTW wanted = like;
        wanted.lfCharSet = DEFAULT_CHARSET;
        wanted.lfOutPrecision = OUT_TT_ONLY_PRECIS;
        lstrcpynW(wanted.lfFaceName, face.c_str(), LF_FACESIZE);
        HFONT made = CreateFontIndirectW(&wanted);
        if (made && fontDrawsAll(made, text)) {
            m_fonts.push_back(made);
            return made;
        }
        if (made)
            DeleteObject(made);
    }
    return nullptr;
}

} // namespace vyr::win32
