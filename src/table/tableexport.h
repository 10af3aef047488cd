#pragma once

#include <QByteArray>
#include <QList>
#include <QModelIndexList>
#include <QString>
#include <QStringList>
#include <QStringView>

class DeviceTable;

// How the device table leaves the program: as a cell goes into an export, the CSV file of the
// filled rows, and the cells that the clipboard takes. Nothing here needs a display, so that every
// program that writes the table writes the same bytes.

// A text that a spreadsheet would evaluate as a formula (one that begins with "=", "+", "-" or
// "@", after any blanks, or with a tab or a carriage return) with an apostrophe in front, which
// makes it plain text; any other text as it is.
QString FormulaSafe(const QString &text);

// What a cell gives to a CSV file: its value without its framing line breaks, every hidden
// character but tabs and line breaks written out as an escape (VisibleText), made
// formula-safe.
QString ExportedCellText(QStringView cellText);

// What a cell gives to tab-separated text: the exported value on one line as the grid shows
// it, with each tab read as a blank, so that it stays one field.
QString ExportedCellLine(QStringView cellText);

// The records as comma-separated values, laid out as RFC 4180 has it: a line a record, each
// line ended by CR LF, the fields of a record separated by commas. A field that holds a comma,
// a double quote, a CR or an LF stands in double quotes, its own double quotes doubled; every
// other field stands as it is, blanks included.
QString CommaSeparatedText(const QList<QStringList> &records);

// The table as Save As CSV writes it, in UTF-8: a line of the header texts without their
// blanks, then each filled row in row order, each cell as ExportedCellText gives it.
QByteArray FilledRowsCsv(const DeviceTable &table);
// The same with the rows in the order given (data rows, counted from 1), as a sorted view
// shows them; free rows are left out as above.
QByteArray FilledRowsCsv(const DeviceTable &table, const QList<int> &rowOrder);

// The cells as spreadsheets take them from the clipboard: one line a row, in row order, the
// cells of a row in column order and separated by tabs. Cells left out of a rectangular
// selection stay empty, so that columns line up. Each cell gives its text on one line, as the
// grid shows it, made safe from being read as a formula (see ExportedCellLine).
QString TabSeparatedForSpreadsheets(const QModelIndexList &cells);
