#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The records as comma-separated values, laid out as RFC 4180 has it: a line a record, each
// line ended by CR LF, the fields of a record separated by commas. A field that holds a comma,
// a double quote, a CR or an LF stands in double quotes, its own double quotes doubled; every
// other field stands as it is, blanks included.
QString CommaSeparatedText(const QList<QStringList> &records);
