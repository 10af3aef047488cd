#include "tableexport.h"

#include "devicetable.h"

using namespace Qt::StringLiterals;

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r')
        && !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u'"';
}

} // namespace

QStringView WithoutFramingBreaks(QStringView text)
{
    while (!text.isEmpty() && isLineBreak(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isLineBreak(text.back()))
        text.chop(1);
    return text;
}

QString SingleLine(QStringView text)
{
    if (!text.contains(u'\n') && !text.contains(u'\r'))
        return text.toString();
    QString line;
    line.reserve(text.size());
    bool pendingBreak = false;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            pendingBreak = !line.isEmpty();
            continue;
        }
        if (pendingBreak)
            line.append(u' ');
        pendingBreak = false;
        line.append(c);
    }
    return line;
}

QString FormulaSafe(const QString &text)
{
    static constexpr QStringView FormulaStarts = u"=+-@\t\r";
    if (!text.isEmpty() && FormulaStarts.contains(text.front()))
        return u'\'' + text;
    return text;
}

QString ExportedCellText(QStringView cellText)
{
    return FormulaSafe(WithoutFramingBreaks(cellText).toString());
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
    QList<QStringList> records;
    QStringList header;
    for (int column = 0; column < DeviceTable::ColumnCount; ++column)
        header.append(ExportedCellText(table.cellText(0, column).trimmed()));
    records.append(header);
    for (int row = 1; row < table.rowCountWithHeader(); ++row) {
        if (!table.isFilled(row))
            continue;
        QStringList cells;
        for (int column = 0; column < DeviceTable::ColumnCount; ++column)
            cells.append(ExportedCellText(table.cellText(row, column)));
        records.append(cells);
    }
    return CommaSeparatedText(records).toUtf8();
}
