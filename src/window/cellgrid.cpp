#include "cellgrid.h"

#include "commaseparated.h"
#include "devicetable.h"
#include "gridcelldelegate.h"
#include "tabseparated.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QShortcut>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

CellGrid::CellGrid(const QFont &font, QWidget *parent)
    : QTableView(parent)
    , m_saveFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
{
    // Before the style sheet, so that the header row takes the font as well.
    setFont(font);
    setItemDelegate(new GridCellDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setFocusPolicy(Qt::StrongFocus);

    verticalHeader()->hide();
    // One line of text a row.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);

    setStyleSheet(
        u"QTableView { gridline-color: rgb(192, 192, 192); background-color: rgb(192, 192, 192);"
        " selection-background-color: palette(highlight);"
        " selection-color: palette(highlighted-text); }"
        "QHeaderView::section { background-color: palette(button); color: palette(button-text);"
        " border: none; border-right: 1px solid black; border-bottom: 1px solid black;"
        " padding: 1px 2px; }"_s);

    // Saving works from anywhere in the window, not only with the focus on the grid.
    new QShortcut(QKeySequence::Save, this, this, &CellGrid::saveAsCsv, Qt::WindowShortcut);
}

void CellGrid::fitColumnsToHeader()
{

    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView *header = horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        header->resizeSection(column, header->sectionSizeHint(column));
}

QList<int> CellGrid::filledRows() const
{
    QList<int> rows;
    const auto *table = qobject_cast<const DeviceTable *>(model());
    if (!table)
        return rows;
    // The model's rows are the table's data rows, which the table counts from 1.
    for (int row = 1; row < table->rowCountWithHeader(); ++row) {
        if (table->isFilled(row))
            rows.append(row - 1);
    }
    return rows;
}

QList<QStringList> CellGrid::filledRecords() const
{
    QList<QStringList> records;
    if (!model())
        return records;
    const int columns = model()->columnCount();
    QStringList header;
    for (int column = 0; column < columns; ++column)
        header.append(model()->headerData(column, Qt::Horizontal).toString().trimmed());
    records.append(header);
    for (const int row : filledRows()) {
        QStringList cells;
        for (int column = 0; column < columns; ++column)
            cells.append(model()->index(row, column).data(Qt::EditRole).toString());
        records.append(cells);
    }
    return records;
}

Outcome CellGrid::writeCsv(const QString &fileName) const
{
    const QByteArray bytes = CommaSeparatedText(filledRecords()).toUtf8();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Outcome::failure(u"%1 could not be written: %2."_s.arg(
            QDir::toNativeSeparators(fileName), file.errorString()));
    return Outcome::success();
}

void CellGrid::copyCells(const QModelIndexList &cells)
{
    if (!cells.isEmpty())
        QGuiApplication::clipboard()->setText(TabSeparatedText(cells));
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
        auto *warning = new QMessageBox(QMessageBox::Warning, window()->windowTitle(),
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
    QTableView::keyPressEvent(event);
}

void CellGrid::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = menu->addAction(tr("Copy"), QKeySequence::Copy, this, &CellGrid::copySelection);
    copy->setEnabled(!selectedIndexes().isEmpty() || currentIndex().isValid());
    QAction *copyAll = menu->addAction(tr("Copy All"), this, &CellGrid::copyAll);
    copyAll->setEnabled(!filledRows().isEmpty());
    menu->addSeparator();
    menu->addAction(tr("Save As CSV…"), QKeySequence::Save, this, &CellGrid::saveAsCsv);

    // From the keyboard the menu opens at the current cell, or else at the grid's corner.
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect cell = visualRect(currentIndex());
        at = viewport()->mapToGlobal(cell.isValid() ? cell.center() : QPoint());
    }
    menu->popup(at);
    event->accept();
}
