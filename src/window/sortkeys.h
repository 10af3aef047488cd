#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The keys by which the grid sorts the columns that hold numbers, so that they sort by value
// and not as text: 10.88.0.10 after 10.88.0.9, 1.10.0 after 1.9.2.

// An IPv4 address in dotted form as its 32-bit number; none for any other text.
std::optional<quint32> IpAddressSortKey(QStringView text);

// The numbers of a version, in order, whatever separates them: "1.10.0" gives 1, 10, 0 and
// "2.0b3" gives 2, 0, 3. A number too large for 64 bits counts as the largest.
QList<quint64> VersionSortKey(QStringView text);

// A serial number made of digits (blanks and the hyphens that group them aside) as its digits
// without leading zeros, which sort by value when compared first by length and then as text;
// none for a serial that holds anything else, or no digit.
std::optional<QString> SerialNumberSortKey(QStringView text);

// Orders two serial number keys by the values they stand for: negative, zero or positive.
int CompareSerialNumberKeys(const QString &first, const QString &second);
