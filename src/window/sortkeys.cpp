/*
 * Turns a cell's text into a key that compares by value: a number for an address, a list for a
 * version, a string of digits for a serial. Addresses and serials that do not fit give no key,
 * whereas a version without digits gives an empty list.
 */
#include "window/sortkeys.h"

#include <limits>

std::optional<quint32> IpAddressSortKey(QStringView text)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (const QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        quint32 value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + quint32(c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        address = address << 8 | value;
    }
    return address;
}

QList<quint64> VersionSortKey(QStringView text)
{
    constexpr quint64 Largest = std::numeric_limits<quint64>::max();
    QList<quint64> numbers;
    bool inNumber = false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            inNumber = false;
            continue;
        }
        if (!inNumber)
            numbers.append(0);
        inNumber = true;
        const quint64 digit = c.unicode() - u'0';
        quint64 &number = numbers.last();
        // Tested before multiplying, as the product could wrap around; once at the largest, the
        // number stays there.
        number = number > (Largest - digit) / 10 ? Largest : number * 10 + digit;
    }
    return numbers;
}

std::optional<QString> SerialNumberSortKey(QStringView text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            // Only leading zeros are dropped: "00-120" gives "120".
            if (!digits.isEmpty() || c != u'0')
                digits.append(c);
        } else if (c != u'-' && c != u' ') {
            return std::nullopt;
        }
    }
    // "000" gives an empty key, which stands for zero and sorts first.
    if (digits.isEmpty() && !text.contains(u'0'))
        return std::nullopt;
    return digits;
}

int CompareSerialNumberKeys(const QString &first, const QString &second)
{
    // Relies on keys without leading zeros, where more digits mean a larger value: "99" comes
    // before "100".
    if (first.size() != second.size())
        return first.size() < second.size() ? -1 : 1;
    return first.compare(second);
}
