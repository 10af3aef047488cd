#pragma once

#include "common/outcome.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTableView>

// The grid of text cells that shows the device table: one header row, no row header, light
// grey lines and ground, and the header row in the button colours with black lines. The list
// can be taken away: Ctrl+C copies the selected cells as tab-separated lines, Ctrl+S saves the
// list as a CSV file, and its context menu (right button or the Menu key) offers both and
// Copy All.
class CellGrid : public QTableView
{
    Q_OBJECT

public:
    explicit CellGrid(const QFont &font, QWidget *parent = nullptr);

    // Makes each column as wide as its header text, blanks included, in the grid's font.
    void fitColumnsToHeader();

    // Writes the list to the file as comma-separated values in UTF-8. A file that was there
    // already is replaced only once the whole list is written.
    Outcome writeCsv(const QString &fileName) const;

public slots:
    // The selected cells (or else the current one) to the clipboard, as tab-separated lines.
    void copySelection();
    // Every filled row to the clipboard, as Copy does.
    void copyAll();
    // Asks for a file in Qt's own file dialog and writes the list to it; a failure is shown
    // with its reason.
    void saveAsCsv();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The model rows that are filled, in order.
    QList<int> filledRows() const;
    // The list as saved: the header texts, trimmed, then each filled row in row order, each
    // cell with all of its text.
    QList<QStringList> filledRecords() const;
    void copyCells(const QModelIndexList &cells);

    QString m_saveFolder;
};
