#pragma once

#include <QString>
#include <QStringView>

// How a cell's text reads on one line, shared by the table's display and every export.

// A line feed or a carriage return: the breaks an answer's values are framed by.
bool IsLineBreak(QChar c);

// A cell's text on one line, as the grid shows it: each run of line breaks reads as one blank,
// and none is shown at either end.
QString SingleLine(QStringView text);

// A value without the line breaks that framed it in the answer: those before it, and those
// between it and the next key. Line breaks further in are kept.
QStringView WithoutFramingBreaks(QStringView text);
