#include "gridcelldelegate.h"

#include <QApplication>
#include <QPainter>

void GridCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    painter->fillRect(option.rect, QApplication::palette().brush(QPalette::Base));
    QStyleOptionViewItem cell = option;
    cell.palette.setBrush(QPalette::Base, QApplication::palette().brush(QPalette::Base));
    QStyledItemDelegate::paint(painter, cell, index);
}
