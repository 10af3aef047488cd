#pragma once

#include <QStyledItemDelegate>

// Paints a grid cell: its text on one line, on the desktop's window colour, so that the grid's
// own background, the area that no cell covers, can stay light grey.
class GridCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
