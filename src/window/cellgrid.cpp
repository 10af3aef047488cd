#include "window/cellgrid.h"

#include "table/devicetable.h"
#include "window/devicesortmodel.h"
#include "window/findbar.h"
#include "window/gridaccessible.h"
#include "window/gridcelldelegate.h"
#include "window/pinnedheaderview.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QShortcut>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

CellGrid::CellGrid(const QFont &font, QWidget *parent)
    : QTableView(parent)
    // The find field is the window's, laid over the grid: a screen reader reaches it among the
    // window's controls, where the grid's children are its cells.
    , m_findBar(new FindBar(this, parent ? parent : this))
    , m_saveFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
{
    // Before the style sheet, so that the header row takes the font as well.
    setFont(font);
    setItemDelegate(new GridCellDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    // A text that does not fit ends in an ellipsis; its tooltip gives the whole value.
    setTextElideMode(Qt::ElideRight);
    setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the grid for the next control; the arrow keys, Home and End move in it.
    setTabKeyNavigation(false);

    // The row number column stays in sight, its header as well as its cells.
    setHorizontalHeader(new PinnedHeaderView(this));
    verticalHeader()->hide();
    // One line of text a row.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Columns start as wide as their headers; a divider can be dragged, and a double-click on
    // it fits the column to its contents.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    // A click on a header sorts by its column, a second one reverses the order; "#" goes back
    // to the order of arrival.
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CellGrid::sortByHeader);
    // A press on a header sorts; it does not select the column, which would take the current
    // cell off its row. QTableView makes these connections by name, and only so are they undone.
    disconnect(horizontalHeader(), SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
    disconnect(horizontalHeader(), &QHeaderView::sectionEntered, this, nullptr);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) {
                if (m_fittingColumns)
                    return;
                // The user's own widths from now on.
                m_startingLayout = false;
                if (column == DeviceTable::Number && width < rowNumberWidth())
                    resizeColumn(column, rowNumberWidth());
            });

    setStyleSheet(
        u"QTableView { gridline-color: rgb(192, 192, 192); background-color: rgb(192, 192, 192);"
        " selection-background-color: palette(highlight);"
        " selection-color: palette(highlighted-text); }"
        "QHeaderView::section { background-color: palette(button); color: palette(button-text);"
        " border: none; border-right: 1px solid black; border-bottom: 1px solid black;"
        " padding: 1px 2px; }"_s);

    measureDigits();

    // Saving and finding work from anywhere in the window, not only with the focus on the grid.
    new QShortcut(QKeySequence::Save, this, this, &CellGrid::saveAsCsv, Qt::WindowShortcut);
    new QShortcut(QKeySequence::Find, this, this, &CellGrid::openFind, Qt::WindowShortcut);
    connect(m_findBar, &FindBar::Closed, this, &CellGrid::updateGeometries);
    GridAccessible::install(this);
}

void CellGrid::openFind()
{
    m_findBar->show();
    updateGeometries();
    m_findBar->open();
}

void CellGrid::updateGeometries()
{
    // The header row takes the top margin; the open find field takes the view's lowest lines
    // as the bottom margin, so that no cell hides beneath it.
    QTableView::updateGeometries();
    const int bottom = m_findBar->isVisible() ? m_findBar->sizeHint().height() : 0;
    const QMargins margins = viewportMargins();
    if (margins.bottom() != bottom)
        setViewportMargins(margins.left(), margins.top(), margins.right(), bottom);
    if (m_findBar->isVisible()) {
        const QRect cells = viewport()->geometry();
        const QRect place(cells.left(), cells.bottom() + 1, cells.width(), bottom);
        m_findBar->setGeometry(m_findBar->parentWidget() == this
                                   ? place
                                   : place.translated(mapTo(m_findBar->parentWidget(), QPoint())));
    }
}

void CellGrid::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QTableView::setModel(model);
    if (!model)
        return;
    // A rescan empties the table in one reset, which takes the current cell away; the rows
    // stay, so the current cell is put back where it was. Connected after the view's own
    // handling of the reset, which clears it.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const QModelIndex current = currentCell();
        m_currentBeforeReset = {current.row(), current.column()};
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        const QModelIndex current
            = this->model()->index(m_currentBeforeReset.first, m_currentBeforeReset.second);
        if (current.isValid() && hasFocus())
            selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        else
            m_currentAway = current;
        keepRowNumbersWhole();
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, &CellGrid::keepRowNumbersWhole);
}

QString CellGrid::shownText(int row, int column) const
{
    // Straight from the table where there is one: a search reads every cell.
    if (const DeviceTable *table = deviceTable())
        return table->shownText(tableRow(row), column);
    return model() ? model()->index(row, column).data().toString() : QString();
}

QModelIndex CellGrid::currentCell() const
{
    return currentIndex().isValid() ? currentIndex() : QModelIndex(m_currentAway);
}

void CellGrid::setCurrentCell(const QModelIndex &cell)
{
    if (hasFocus()) {
        selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
    } else {
        m_currentAway = cell;
        selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
    }
    scrollTo(cell);
}

void CellGrid::focusOutEvent(QFocusEvent *event)
{
    // A screen reader takes the current cell for the focused object: it is held back while
    // another control or a menu has the focus. Another window leaves the focus where it was.
    if (event->reason() != Qt::ActiveWindowFocusReason && currentIndex().isValid()) {
        m_currentAway = currentIndex();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    QTableView::focusOutEvent(event);
}

void CellGrid::focusInEvent(QFocusEvent *event)
{
    if (m_currentAway.isValid() && !currentIndex().isValid())
        selectionModel()->setCurrentIndex(m_currentAway, QItemSelectionModel::NoUpdate);
    m_currentAway = QPersistentModelIndex();
    QTableView::focusInEvent(event);
}

DeviceSortModel *CellGrid::sortModel() const
{
    return qobject_cast<DeviceSortModel *>(model());
}

const DeviceTable *CellGrid::deviceTable() const
{
    if (const DeviceSortModel *sorting = sortModel())
        return sorting->deviceTable();
    return qobject_cast<const DeviceTable *>(model());
}

int CellGrid::tableRow(int row) const
{
    const DeviceSortModel *sorting = sortModel();
    // The table counts its data rows from 1.
    return (sorting ? sorting->sourceRow(row) : row) + 1;
}

QList<int> CellGrid::filledRows() const
{
    QList<int> rows;
    const DeviceTable *table = deviceTable();
    if (!table)
        return rows;
    for (int row = 0; row < model()->rowCount(); ++row) {
        if (table->isFilled(tableRow(row)))
            rows.append(row);
    }
    return rows;
}

void CellGrid::sortByHeader(int column)
{
    DeviceSortModel *sorting = sortModel();
    if (!sorting)
        return;
    QHeaderView *header = horizontalHeader();
    if (column == DeviceTable::Number) {
        sorting->sort(-1);
        header->setSortIndicatorShown(false);
        setAccessibleDescription(QString());
    } else {
        const bool again
            = sorting->sortColumn() == column && sorting->sortOrder() == Qt::AscendingOrder;
        const Qt::SortOrder order = again ? Qt::DescendingOrder : Qt::AscendingOrder;
        sorting->sort(column, order);
        header->setSortIndicator(column, order);
        header->setSortIndicatorShown(true);
        const QString name = model()->headerData(column, Qt::Horizontal).toString().trimmed();
        setAccessibleDescription(order == Qt::AscendingOrder
                                     ? tr("Sorted by %1, in ascending order").arg(name)
                                     : tr("Sorted by %1, in descending order").arg(name));
    }
    // The current cell stays on its row, wherever the row went.
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void CellGrid::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copySelection();
        event->accept();
        return;
    }
    if (QKeySequence(event->keyCombination()) == SortShortcut && currentIndex().isValid()) {
        sortByHeader(currentIndex().column());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
