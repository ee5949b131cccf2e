#include "lock_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vyr {

namespace {

// A padlock drawn at `size` pixels: a shackle over a body with a keyhole. Drawn
// rather than taken from the desktop's theme, which may have none.
QPixmap padlock(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 16.0;
    QPen shackle(QColor(0x50, 0x50, 0x50), 1.8 * unit);
    painter.setPen(shackle);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(4 * unit, 1.5 * unit, 8 * unit, 9 * unit), 0, 180 * 16);
    painter.drawLine(QPointF(4 * unit, 6 * unit), QPointF(4 * unit, 8 * unit));
    painter.drawLine(QPointF(12 * unit, 6 * unit), QPointF(12 * unit, 8 * unit));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xC8, 0x96, 0x1E));
    painter.drawRoundedRect(QRectF(2.5 * unit, 7.5 * unit, 11 * unit, 7.5 * unit), 1.5 * unit, 1.5 * unit);
    painter.setBrush(QColor(0x40, 0x30, 0x10));
    painter.drawEllipse(QRectF(7 * unit, 9.5 * unit, 2 * unit, 2 * unit));
    painter.drawRect(QRectF(7.6 * unit, 11 * unit, 0.8 * unit, 2.5 * unit));
    return pixmap;
}

} // namespace

QIcon lockIcon()
{
    static const QIcon icon = [] {
        QIcon made;
        for (int size : {16, 24, 32, 48})
            made.addPixmap(padlock(size));
        return made;
    }();
    return icon;
}

} // namespace vyr
