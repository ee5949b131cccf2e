/*
 * Draws a cell in three layers: the style's own item without its icon, the icon in the space left
 * at the right, then the grid lines. Painting and sizing both start from markless, so they agree
 * on a cell that has no icon.
 */
#include "grid_line_delegate.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace vyr {

QIcon GridLineDelegate::markless(QStyleOptionViewItem& item, const QModelIndex& index) const
{
    initStyleOption(&item, index);
    if (!(item.features & QStyleOptionViewItem::HasDecoration))
        return {};
    QIcon mark = item.icon;
    item.icon = QIcon();
    // The style reserves room for an icon by this flag, so clearing the icon alone would still
    // shift the text.
    item.features &= ~QStyleOptionViewItem::HasDecoration;
    return mark;
}

QSize GridLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A marked row is as tall as the others.
    QStyleOptionViewItem item = option;
    markless(item, index);
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    return style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), item.widget);
}

void GridLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    const QIcon mark = markless(item, index);
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    if (!mark.isNull()) {
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
        const int textEnd = item.rect.left() + 2 * margin + item.fontMetrics.horizontalAdvance(item.text);
        // The mark shrinks to fit and is dropped when no room is left. In a cell with right() 59,
        // margin 3 and textEnd 26, 30 pixels are free, so an ascent of 12 decides; with textEnd 54
        // the side is 2.
        const int side = std::min(item.rect.right() - margin - textEnd, item.fontMetrics.ascent());
        if (side > 0) {
            const QRect place(item.rect.right() - margin - side, item.rect.center().y() - side / 2, side,
                              side);
            mark.paint(painter, place);
        }
    }
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    // The lines come last so that the item's background cannot cover them, and they lie inside the
    // cell's own rectangle.
    const QRect cell = option.rect;
    painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    painter->restore();
}

} // namespace vyr
