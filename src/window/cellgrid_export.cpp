// CellGrid: how the list leaves the grid, by the clipboard, a CSV file and the context menu.

#include "window/cellgrid.h"

#include "discovery/common/systemerror.h"
#include "table/devicetable.h"
#include "table/tableexport.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>

using namespace Qt::StringLiterals;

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
    // The context menu's Copy runs while the menu holds the current cell back.
    if (cells.isEmpty() && currentCell().isValid())
        cells.append(currentCell());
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
    menu->addSeparator();
    menu->addAction(tr("Other &Networks…"), OtherNetworksKeys, this,
                    &CellGrid::OtherNetworksRequested);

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
