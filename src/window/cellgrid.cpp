#include "window/cellgrid.h"

#include "discovery/common/systemerror.h"
#include "table/devicetable.h"
#include "table/tableexport.h"
#include "window/devicesortmodel.h"
#include "window/findbar.h"
#include "window/gridcelldelegate.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QShortcut>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <utility>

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

void CellGrid::fitColumnsToHeader()
{
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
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
    // another control has the focus. A menu or another window leaves the focus where it was.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason
        && currentIndex().isValid()) {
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

Outcome CellGrid::writeCsv(const QString &fileName) const
{
    const DeviceTable *table = deviceTable();
    // In the order shown.
    QList<int> rows;
    for (int row = 0; model() && row < model()->rowCount(); ++row)
        rows.append(tableRow(row));
    const QByteArray bytes = table ? FilledRowsCsv(*table, rows) : QByteArray();
    QSaveFile file(fileName);
    // The reason is the system's word for the step that failed: QSaveFile's own texts can name
    // the file a second time ("Existing file … is not writable").
    const auto failed = [&](int error) {
        QString reason = file.errorString();
        if (QFileInfo(fileName).isDir())
            reason = SystemErrorText(EISDIR);
        else if (error != 0)
            reason = SystemErrorText(error);
        return Outcome::failure(
            u"%1 could not be written: %2."_s.arg(QDir::toNativeSeparators(fileName), reason));
    };
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return failed(errno);
    errno = 0;
    if (file.write(bytes) != bytes.size())
        return failed(errno);
    errno = 0;
    if (!file.commit())
        return failed(errno);
    return Outcome::success();
}

void CellGrid::copyCells(const QModelIndexList &cells)
{
    if (!cells.isEmpty())
        QGuiApplication::clipboard()->setText(TabSeparatedForSpreadsheets(cells));
}

void CellGrid::copySelection()
{
    QModelIndexList cells = selectedIndexes();
    if (cells.isEmpty() && currentIndex().isValid())
        cells.append(currentIndex());
    copyCells(cells);
}

void CellGrid::copyAll()
{
    QModelIndexList cells;
    for (const int row : filledRows()) {
        for (int column = 0; column < model()->columnCount(); ++column)
            cells.append(model()->index(row, column));
    }
    copyCells(cells);
}

void CellGrid::saveAsCsv()
{
    auto *dialog = new QFileDialog(this, tr("Save As CSV"), m_saveFolder, tr("CSV files (*.csv)"));
    dialog->setObjectName(u"saveAsCsvDialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(u"csv"_s);
    dialog->selectFile(u"devices.csv"_s);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &fileName) {
        m_saveFolder = QFileInfo(fileName).absolutePath();
        const Outcome written = writeCsv(fileName);
        if (written)
            return;
        auto *warning = new QMessageBox(QMessageBox::Warning, tr("Save As CSV"),
                                        tr("The list could not be saved."), QMessageBox::Ok, this);
        warning->setObjectName(u"saveFailure"_s);
        warning->setAttribute(Qt::WA_DeleteOnClose);
        warning->setTextFormat(Qt::PlainText);
        warning->setInformativeText(written.errorText());
        warning->setWindowModality(Qt::WindowModal);
        warning->open();
    });
    dialog->open();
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

void CellGrid::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy
        = menu->addAction(tr("&Copy"), QKeySequence::Copy, this, &CellGrid::copySelection);
    copy->setEnabled(!selectedIndexes().isEmpty() || currentIndex().isValid());
    QAction *copyAll = menu->addAction(tr("Copy &All"), this, &CellGrid::copyAll);
    copyAll->setEnabled(!filledRows().isEmpty());
    menu->addSeparator();
    menu->addAction(tr("&Save As CSV…"), QKeySequence::Save, this, &CellGrid::saveAsCsv);

    // From the keyboard the menu opens at the current cell, or else at the grid's corner.
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect cell = visualRect(currentIndex());
        at = viewport()->mapToGlobal(cell.isValid() ? cell.center() : QPoint());
    }
    menu->popup(at);
    // Opened from the keyboard, it shows where the arrow keys start: at its first item that
    // can be chosen.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QList<QAction *> actions = menu->actions();
        const auto first = std::find_if(actions.begin(), actions.end(), [](const QAction *action) {
            return action->isEnabled() && !action->isSeparator();
        });
        if (first != actions.end())
            menu->setActiveAction(*first);
    }
    event->accept();
}
