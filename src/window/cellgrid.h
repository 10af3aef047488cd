#pragma once

#include "discovery/common/outcome.h"

#include <QKeySequence>
#include <QList>
#include <QPersistentModelIndex>
#include <QString>
#include <QTableView>

#include <utility>

class DeviceSortModel;
class FindBar;
class DeviceTable;

// The grid of text cells that shows the device table: one header row, no row header, light
// grey lines and ground, and the header row in the button colours with black lines. The list
// can be taken away: Ctrl+C copies the selected cells as tab-separated lines, Ctrl+S saves the
// list as a CSV file, and its context menu (right button or the Menu key) offers both and
// Copy All.
class CellGrid : public QTableView
{
    Q_OBJECT

public:
    // Opens Other Networks… from anywhere in the window (the window's own shortcut).
    static inline const QKeySequence OtherNetworksKeys {Qt::CTRL | Qt::Key_N};

    explicit CellGrid(const QFont &font, QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    // While the columns are scrolled sideways, the row numbers stay at the left edge.
    QModelIndex indexAt(const QPoint &point) const override;

    // Makes each column as wide as its header text, blanks included, in the grid's font; the
    // row number column at least as wide as its largest number. Until the user resizes a
    // column, the last one then fills the view, and gives up what the vertical scroll bar or a
    // wider row number column takes, so that no horizontal scroll bar is needed.
    void fitColumnsToHeader();

    // Writes the list to the file as comma-separated values in UTF-8 (see FilledRowsCsv). A
    // file that was there already is replaced only once the whole list is written.
    Outcome writeCsv(const QString &fileName) const;

    FindBar *findBar() const { return m_findBar; }

    // A cell's text as the grid shows it, by the grid's row and column.
    QString shownText(int row, int column) const;

    // The current cell, also while the focus is elsewhere: then the grid holds it back, so
    // that no cell says it has the focus beside the control that has it.
    QModelIndex currentCell() const;
    // Makes the cell current and selects it; while the focus is elsewhere, it becomes the
    // current cell once the grid has the focus back.
    void setCurrentCell(const QModelIndex &cell);

    // Sorts by the current cell's column, as a click on its header does.
    static constexpr QKeyCombination SortShortcut {Qt::ControlModifier | Qt::AltModifier,
                                                   Qt::Key_S};

public slots:
    // With a DeviceSortModel for a model: sorts by the column, or reverses the order where it
    // is sorted by it already; the row number column gives the order of arrival. The header
    // shows the order, and the grid's description tells it to a screen reader.
    void sortByHeader(int column);
    // The selected cells (or else the current one) to the clipboard, as tab-separated lines.
    void copySelection();
    // Every filled row to the clipboard, as Copy does.
    void copyAll();
    // Asks for a file in Qt's own file dialog and writes the list to it; a failure is shown
    // with its reason.
    void saveAsCsv();
    // Opens the find field over the grid's lower edge (Ctrl+F), the focus in it.
    void openFind();

signals:
    // The context menu's Other Networks… was chosen.
    void OtherNetworksRequested();

protected:
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

    void updateGeometries() override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    DeviceSortModel *sortModel() const;
    const DeviceTable *deviceTable() const;
    // The table's data row (from 1) that a row of the grid shows.
    int tableRow(int row) const;
    // The row numbers are never cut: their column widens as the rows come, and a drag cannot
    // make it narrower than its largest number. A cut number would read as another one.
    int rowNumberWidth() const;
    void measureDigits();
    void keepRowNumbersWhole();
    // Resizes a column as the layout's own step, not as the user's.
    void resizeColumn(int column, int width);
    void fitLastColumnToView();
    // The grid's rows that hold a device, in the order shown.
    QList<int> filledRows() const;
    void copyCells(const QModelIndexList &cells);

    FindBar *const m_findBar;
    QPersistentModelIndex m_currentAway; // the current cell while the focus is elsewhere
    QString m_saveFolder;
    int m_digitWidth = 0; // of the widest digit in the grid's font
    bool m_startingLayout = false; // no column resized by the user since fitColumnsToHeader
    bool m_fittingColumns = false;
    std::pair<int, int> m_currentBeforeReset {-1, -1}; // row and column
};
