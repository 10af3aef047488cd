#pragma once

#include <QStyledItemDelegate>

// Paints a grid cell: its text on one line, on the desktop's window colour, so that the grid's
// own background, the area that no cell covers, can stay light grey. A text wider than its
// cell ends in an ellipsis, and the cell's tooltip gives the whole value.
class GridCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The room left and right of a cell's text.
    static int textMargin(const QWidget *widget);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    // The cell's text as it fits its width: whole, or cut with an ellipsis.
    static QString fittedText(const QStyleOptionViewItem &option, const QModelIndex &index);
};
