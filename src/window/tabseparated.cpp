#include "tabseparated.h"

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
        QString text = cell.data(Qt::DisplayRole).toString();
        // A tab or line break inside a cell would split it in the spreadsheet.
        text.replace(u'\t', u' ');
        text.replace(u'\n', u' ');
        text.replace(u'\r', u' ');
        rows[cell.row()][cell.column()] = text;
    }

    QStringList lines;
    for (const QMap<int, QString> &row : std::as_const(rows)) {
        QStringList fields;
        for (int column = firstColumn; column <= lastColumn; ++column)
            fields.append(row.value(column));
        lines.append(fields.join(u'\t'));
    }
    return lines.join(u'\n') + u'\n';
}
