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

// A value as one field of a tab-separated line for scripts, reversibly: a backslash as \\,
// a tab, line feed and carriage return as \t, \n and \r, every other C0 control and DEL as
// \xHH; everything else as it is. It is the text format of PostgreSQL's COPY, which readers of
// such lines know; nothing is added in front of a formula.
QString ScriptField(QStringView value);

// How the hidden characters that no C0 escape covers (C1, bidi and zero-width characters, the
// byte order mark, the line and paragraph separators) leave a line for scripts.
enum class HiddenInScriptLine {
    AsTheyAre, // the exact value, for a program
    Escaped, // as \u202E, for a terminal, where they could reorder or hide the text
};

// A filled row as one tab-separated line for scripts, ended by a line feed: each cell's value
// as the table keeps it, without the line breaks that framed it in the answer, as ScriptField
// writes it.
QString TabSeparatedForScripts(const DeviceTable &table, int row,
                               HiddenInScriptLine hidden = HiddenInScriptLine::AsTheyAre);
