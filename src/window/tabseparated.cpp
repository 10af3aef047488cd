/*
 * Gathers the cells in maps sorted by row and then by column, and writes each row over the same
 * span of columns.
 */
#include "tabseparated.h"

#include "tableexport.h"

#include <QMap>
#include <QStringList>

QString TabSeparatedText(const QModelIndexList &cells)
{
    if (cells.isEmpty())
        return QString();

    int firstColumn = cells.first().column();
    int lastColumn = firstColumn;
    QMap<int, QMap<int, QString>> rows;
    for (const QModelIndex &cell : cells) {
        firstColumn = qMin(firstColumn, cell.column());
        lastColumn = qMax(lastColumn, cell.column());
        rows[cell.row()][cell.column()] = ExportedCellLine(cell.data(Qt::EditRole).toString());
    }

    QStringList lines;
    for (const QMap<int, QString> &row : std::as_const(rows)) {
        QStringList fields;
        // Cells in column 1 of one row and column 3 of another give the span 1 to 3: the first row
        // ends in two tabs, the second starts with two.
        for (int column = firstColumn; column <= lastColumn; ++column)
            fields.append(row.value(column));
        lines.append(fields.join(u'\t'));
    }
    return lines.join(u'\n') + u'\n';
}
