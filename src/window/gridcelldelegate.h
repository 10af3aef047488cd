#pragma once

#include "window/focusframe.h"

#include <QFontMetrics>
#include <QStyledItemDelegate>

// Paints a grid cell: its text on one line, on the desktop's window colour, so that the grid's
// own background, the area that no cell covers, can stay light grey. A text wider than its
// cell ends in an ellipsis, and the cell's tooltip gives the whole value.
class GridCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The room left and right of a cell's text: the current cell's focus frame and a pixel
    // between it and the text.
    static int textMargin(const QWidget *widget);
    // A row's height in the font: one line, with the same room above and below the digits.
    static int rowHeight(const QFontMetrics &metrics);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    // The pixels of the cell's own colour left around the focus frame.
    static constexpr int FrameInset = 1;
    // The frame, and a pixel clear of it, on each side of the text.
    static constexpr int FrameRoom = FrameInset + FocusFrameWidth + 1;

    mutable QFont m_inkFont; // the font that m_ink is of
    mutable QRect m_ink; // the digits' ink, from the baseline

    // The cell's text as it fits its width: whole, or cut with an ellipsis.
    static QString fittedText(const QStyleOptionViewItem &option, const QModelIndex &index);
};
