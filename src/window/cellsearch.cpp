/*
 * Treats the table as one run of cell numbers, row * columns + column, and walks it up or down
 * until a cell matches or each has been looked at once.
 */
#include "window/cellsearch.h"

#include <QStringMatcher>

FoundCell FindCell(int rows, int columns, const ShownText &shownText, int row, int column,
                   const QString &needle, SearchDirection direction, bool includeStart)
{
    const qint64 cells = qint64(rows) * columns;
    if (needle.isEmpty() || cells == 0)
        return {};
    const QStringMatcher matcher(needle, Qt::CaseInsensitive);
    const qint64 step = direction == SearchDirection::Forward ? 1 : -1;
    qint64 start = qBound(0, row, rows - 1) * qint64(columns) + qBound(0, column, columns - 1);
    if (row < 0)
        start = direction == SearchDirection::Forward ? 0 : cells - 1;
    qint64 cell = includeStart || row < 0 ? start : start + step;
    bool wrapped = false;
    for (qint64 looked = 0; looked < cells; ++looked, cell += step) {
        // In a table of 3 by 4, a forward search from (2, 3) without includeStart steps from cell
        // 11 to 12, which becomes 0 and sets wrapped; the start cell is then looked at last.
        if (cell >= cells || cell < 0) {
            cell = cell >= cells ? 0 : cells - 1;
            wrapped = true;
        }
        const int cellRow = int(cell / columns);
        const int cellColumn = int(cell % columns);
        const QString shown = shownText(cellRow, cellColumn);
        if (shown.size() >= needle.size() && matcher.indexIn(shown) >= 0)
            return {cellRow, cellColumn, wrapped};
    }
    return {};
}
