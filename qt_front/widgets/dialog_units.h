// Dialog units: the coordinates of the dialog templates. One horizontal unit is
// a quarter of the dialog font's average character width, one vertical unit an
// eighth of its height, so a window built from a template keeps its proportions
// whatever the font's size in pixels (and so whatever the screen's DPI).
#pragma once

#include <QFont>
#include <QRect>

namespace vyr {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    // Average character width and character height of the font, in pixels.
    // The width is that of the 52 Latin letters divided by 52, as the original
    // platform measures it.
    qreal averageCharWidth() const { return m_charWidth; }
    qreal charHeight() const { return m_charHeight; }

    int toPixelsX(int dialogUnits) const;
    int toPixelsY(int dialogUnits) const;
    QRect toPixels(int x, int y, int cx, int cy) const;

private:
    qreal m_charWidth;
    qreal m_charHeight;
};

} // namespace vyr
