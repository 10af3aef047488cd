#include "table/digitmask.h"

#include <algorithm>

namespace {

bool isAsciiDigits(QStringView value)
{
    return !value.isEmpty()
        && std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

QString FormatWithDigitMask(QStringView value, QStringView mask)
{
    if (!isAsciiDigits(value))
        return value.toString();

    // Built from the right: digitsLeft counts the digits that still wait for a place.
    QString reversed;
    reversed.reserve(value.size() + mask.size());
    qsizetype digitsLeft = value.size();
    for (qsizetype m = mask.size() - 1; m >= 0 && digitsLeft > 0; --m) {
        if (mask[m] == u'#') {
            reversed.append(value[--digitsLeft]);
        } else if (digitsLeft < value.size()) {
            // A digit stands to the right of it and, as digitsLeft > 0, one more will
            // stand to its left.
            reversed.append(mask[m]);
        }
    }
    std::reverse(reversed.begin(), reversed.end());
    return value.first(digitsLeft).toString() + reversed;
}
