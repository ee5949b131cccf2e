// Grid lines between the cells of a list in report view: each cell gets a line
// on its right and bottom edge.
#pragma once

#include <QStyledItemDelegate>

namespace vyr {

class GridLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace vyr
