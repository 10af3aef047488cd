#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QList>
#include <QString>

#include <optional>

// What a filled cell sorts by in its column: the number of an IP address, the value of a
// serial number of digits, the numbers of a version, and for any column the text by the
// locale's collation.
struct CellSortKey
{
    std::optional<quint32> address;
    std::optional<QString> serial;
    QList<quint64> version;
    QCollatorSortKey text;
};

// The key of the text a cell of the DeviceTable column shows.
CellSortKey MakeCellSortKey(int column, const QString &text, const QCollator &collator);

// Orders two keys of the column: negative, zero or positive. In a column of numbers, a cell
// that holds one comes before any that does not; the rest by the collation.
int CompareCellSortKeys(int column, const CellSortKey &first, const CellSortKey &second);
