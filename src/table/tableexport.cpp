/*
 * Turns table cells into text for other programs along two paths. For spreadsheets, as CSV or
 * tab-separated text, a value loses its framing breaks, has hidden characters escaped and is then
 * guarded against being read as a formula. For scripts it gets reversible backslash escapes
 * instead, and no guard. Both paths start from the stored text, not the displayed one.
 */
#include "table/tableexport.h"

#include "table/celltext.h"
#include "table/devicetable.h"

#include <QMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r')
        && !text.contains(u'\n'))
        return text;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // 5" disk, with a comma after it, becomes "5"" disk,".
    QString quoted = text;
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u'"';
}

} // namespace

QString FormulaSafe(const QString &text)
{
    static constexpr QStringView FormulaStarts = u"=+-@";
    if (text.isEmpty())
        return text;
    // Tested on its own because the search below skips tabs and would pass a tab followed by abc.
    if (text.front() == u'\t' || text.front() == u'\r')
        return u'\'' + text;
    // Spreadsheets skip blanks, the no-break space among them, before they look for a formula.
    const auto firstShown = std::find_if(text.begin(), text.end(), [](QChar c) {
        return c != u'\t' && c.category() != QChar::Separator_Space;
    });
    // The apostrophe goes before the blanks, and a negative number such as -5 gets one too. A text
    // of blanks alone reaches the end and stays as it is.
    if (firstShown != text.end() && FormulaStarts.contains(*firstShown))
        return u'\'' + text;
    return text;
}

QString ExportedCellText(QStringView cellText)
{
    // Escaped before the guard looks at it: "\x1B=1" is no formula, and no control character
    // reaches the program that reads the file.
    return FormulaSafe(VisibleText(WithoutFramingBreaks(cellText), KeptControls::TabAndLineBreaks,
                                   Backslashes::AsTheyAre));
}

QString ExportedCellLine(QStringView cellText)
{
    // Made safe before the tabs become blanks, so that a cell gets its apostrophe in every
    // export alike.
    return SingleLine(ExportedCellText(cellText)).replace(u'\t', u' ');
}

QString CommaSeparatedText(const QList<QStringList> &records)
{
    QString text;
    for (const QStringList &record : records) {
        for (qsizetype i = 0; i < record.size(); ++i) {
            if (i > 0)
                text += u',';
            text += csvField(record[i]);
        }
        text += u"\r\n"_s;
    }
    return text;
}

QByteArray FilledRowsCsv(const DeviceTable &table)
{
    QList<int> rows;
    rows.reserve(table.rowCountWithHeader() - 1);
    for (int row = 1; row < table.rowCountWithHeader(); ++row)
        rows.append(row);
    return FilledRowsCsv(table, rows);
}

QByteArray FilledRowsCsv(const DeviceTable &table, const QList<int> &rowOrder)
{
    QList<QStringList> records;
    QStringList header;
    for (int column = 0; column < DeviceTable::ColumnCount; ++column)
        header.append(ExportedCellText(table.cellText(0, column).trimmed()));
    records.append(header);
    for (const int row : rowOrder) {
        // Row numbers outside the table count as not filled, so they are skipped too.
        if (!table.isFilled(row))
            continue;
        QStringList cells;
        for (int column = 0; column < DeviceTable::ColumnCount; ++column)
            cells.append(ExportedCellText(table.cellText(row, column)));
        records.append(cells);
    }
    return CommaSeparatedText(records).toUtf8();
}

QString TabSeparatedForSpreadsheets(const QModelIndexList &cells)
{
    if (cells.isEmpty())
        return QString();

    int firstColumn = cells.first().column();
    int lastColumn = firstColumn;
    // Sorted maps put the cells in row and column order whatever order they are listed in; a cell
    // listed twice is kept once.
    QMap<int, QMap<int, QString>> rows;
    for (const QModelIndex &cell : cells) {
        firstColumn = qMin(firstColumn, cell.column());
        lastColumn = qMax(lastColumn, cell.column());
        rows[cell.row()][cell.column()] = ExportedCellLine(cell.data(Qt::EditRole).toString());
    }

    QStringList lines;
    for (const QMap<int, QString> &row : std::as_const(rows)) {
        QStringList fields;
        // Cells in columns 1 and 3 alone give value, tab, tab, value, as column 2 is looked up as
        // an empty string. A row with no listed cell gets no line.
        for (int column = firstColumn; column <= lastColumn; ++column)
            fields.append(row.value(column));
        lines.append(fields.join(u'\t'));
    }
    return lines.join(u'\n') + u'\n';
}

QString ScriptField(QStringView value)
{
    QString field;
    field.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        // Without the doubling, a backslash followed by the letter t in a value could not be told
        // from an escaped tab.
        case u'\\':
            field += u"\\\\"_s;
            break;
        case u'\t':
            field += u"\\t"_s;
            break;
        case u'\n':
            field += u"\\n"_s;
            break;
        case u'\r':
            field += u"\\r"_s;
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                field += u"\\x"_s
                    + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
            else
                field += c;
        }
    }
    return field;
}

// Does not ask whether the row is filled: a free row gives five tabs and a line feed.
QString TabSeparatedForScripts(const DeviceTable &table, int row, HiddenInScriptLine hidden)
{
    QString line;
    for (int column = 0; column < DeviceTable::ColumnCount; ++column) {
        if (column > 0)
            line += u'\t';
        // Framing breaks have to go first, as ScriptField turns them into escapes that would no
        // longer be found.
        const QString field = ScriptField(WithoutFramingBreaks(table.cellText(row, column)));
        // No C0 control is left in the field, so only the other hidden characters get escapes,
        // and the backslashes are escaped already.
        line += hidden == HiddenInScriptLine::Escaped
            ? VisibleText(field, KeptControls::None, Backslashes::AsTheyAre)
            : field;
    }
    return line + u'\n';
}
