#include "window/cellgrid.h"

#include "table/devicetable.h"
#include "window/gridcelldelegate.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>

#include <utility>

// The columns' widths, and the row number column that stays in sight.

void CellGrid::fitColumnsToHeader()
{
    verticalHeader()->setDefaultSectionSize(GridCellDelegate::rowHeight(fontMetrics()));
    QHeaderView *header = horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        resizeColumn(column, header->sectionSizeHint(column));
    m_startingLayout = true;
    keepRowNumbersWhole();
    fitLastColumnToView();
}

void CellGrid::resizeColumn(int column, int width)
{
    const bool wasFitting = std::exchange(m_fittingColumns, true);
    horizontalHeader()->resizeSection(column, width);
    m_fittingColumns = wasFitting;
}

void CellGrid::fitLastColumnToView()
{
    QHeaderView *header = horizontalHeader();
    const int last = header->count() - 1;
    if (!m_startingLayout || last < 0)
        return;
    int others = 0;
    for (int column = 0; column < last; ++column)
        others += header->sectionSize(column);
    resizeColumn(last, qMax(header->minimumSectionSize(), viewport()->width() - others));
}

bool CellGrid::viewportEvent(QEvent *event)
{
    const bool handled = QTableView::viewportEvent(event);
    // The vertical scroll bar takes its width from the view as the rows come.
    if (event->type() == QEvent::Resize)
        fitLastColumnToView();
    return handled;
}

void CellGrid::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        measureDigits();
    QTableView::changeEvent(event);
}

void CellGrid::measureDigits()
{
    m_digitWidth = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        m_digitWidth = qMax(m_digitWidth, fontMetrics().horizontalAdvance(QChar(digit)));
    keepRowNumbersWhole();
}

int CellGrid::rowNumberWidth() const
{
    const int rows = model() ? model()->rowCount() : 0;
    // The cell's margins on both sides, and the line between cells.
    return int(QString::number(rows).size()) * m_digitWidth + 2 * GridCellDelegate::textMargin(this)
        + 1;
}

void CellGrid::keepRowNumbersWhole()
{
    if (!model() || model()->columnCount() <= DeviceTable::Number)
        return;
    if (columnWidth(DeviceTable::Number) < rowNumberWidth()) {
        resizeColumn(DeviceTable::Number, rowNumberWidth());
        fitLastColumnToView();
    }
}

QModelIndex CellGrid::indexAt(const QPoint &point) const
{
    // Where the row numbers stay while the columns are scrolled, a click finds them.
    if (horizontalOffset() > 0 && model() && point.x() >= 0
        && point.x() < columnWidth(DeviceTable::Number)) {
        const int row = rowAt(point.y());
        return row < 0 ? QModelIndex() : model()->index(row, DeviceTable::Number);
    }
    return QTableView::indexAt(point);
}

void CellGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // The scroll moved the pinned row numbers and their header sideways with the rest: paint
    // them again.
    if (dx != 0) {
        viewport()->update();
        horizontalHeader()->viewport()->update();
    }
}

void CellGrid::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // A column widened by the user may call for a horizontal scroll bar: the row numbers stay
    // at the left edge all the same, painted over the columns scrolled beneath them, so that a
    // row is never without its number.
    if (horizontalOffset() <= 0 || !model() || model()->columnCount() <= DeviceTable::Number)
        return;
    const int width = columnWidth(DeviceTable::Number);
    const int first = rowAt(0);
    if (first < 0)
        return;
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = model()->rowCount() - 1;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor lines(gridStyle() == Qt::NoPen ? Qt::transparent : QColor(192, 192, 192));
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, DeviceTable::Number);
        const int top = rowViewportPosition(row);
        const int height = rowHeight(row);
        QStyleOptionViewItem cell = option;
        // The cell's own size, less the lines right of and below it, as the view paints it.
        cell.rect = QRect(0, top, width - 1, height - 1);
        cell.index = index;
        if (selectionModel()->isSelected(index))
            cell.state |= QStyle::State_Selected;
        if (index == currentIndex() && hasFocus())
            cell.state |= QStyle::State_HasFocus;
        itemDelegateForIndex(index)->paint(&painter, cell, index);
        painter.fillRect(QRect(width - 1, top, 1, height), lines);
        painter.fillRect(QRect(0, top + height - 1, width, 1), lines);
    }
}
