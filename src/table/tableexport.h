#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class DeviceTable;

// How the device table leaves the program: as the grid shows a cell, as a cell goes into an
// export, and the CSV file of the filled rows. Nothing here needs a display, so that every
// program that writes the table writes the same bytes.

// A cell's text on one line, as the grid shows it: each run of line breaks reads as one blank,
// and none is shown at either end.
QString SingleLine(QStringView text);

// A value without the line breaks that framed it in the answer: those before it, and those
// between it and the next key. Line breaks further in are kept.
QStringView WithoutFramingBreaks(QStringView text);

// A text that a spreadsheet would evaluate as a formula (one that begins with "=", "+", "-",
// "@", a tab or a carriage return) with an apostrophe in front, which makes it plain text;
// any other text as it is.
QString FormulaSafe(const QString &text);

// What a cell gives to a CSV file: its value without its framing line breaks, made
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
