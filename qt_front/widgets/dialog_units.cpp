/*
 * Measures a font once and scales template coordinates by it, keeping fractions until the final
 * rounding.
 */
#include "dialog_units.h"

#include <QFontMetricsF>
#include <QString>
#include <cmath>

namespace vyr {

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetricsF metrics(font);
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    m_charWidth = metrics.horizontalAdvance(alphabet) / alphabet.size();
    m_charHeight = metrics.height();
}

int DialogUnits::toPixelsX(int dialogUnits) const
{
    return static_cast<int>(std::lround(dialogUnits * m_charWidth / 4.0));
}

int DialogUnits::toPixelsY(int dialogUnits) const
{
    return static_cast<int>(std::lround(dialogUnits * m_charHeight / 8.0));
}

QRect DialogUnits::toPixels(int x, int y, int cx, int cy) const
{
    // Both edges are converted, so that adjacent controls stay adjacent.
    const int left = toPixelsX(x);
    const int top = toPixelsY(y);
    // With a 6-pixel average width, x = 1 and cx = 1 give edges 2 and 3, so width 1; converting cx
    // alone would give 2 and overlap a neighbour at x = 2.
    return QRect(left, top, toPixelsX(x + cx) - left, toPixelsY(y + cy) - top);
}

} // namespace vyr
