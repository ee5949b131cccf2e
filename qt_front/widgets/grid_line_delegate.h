// Grid lines between the cells of a list in report view: each cell gets a line
// on its right and bottom edge. A cell's mark (the lock of a locked terminal)
// takes no room from its text: the text is drawn where it would be without the
// mark, and the mark in the room left after it, so the narrow NO column still
// shows the number whole.
#pragma once

#include <QStyledItemDelegate>

namespace vyr {

class GridLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Fills `item` for the cell without its mark, and returns the mark.
    QIcon markless(QStyleOptionViewItem& item, const QModelIndex& index) const;
};

} // namespace vyr
