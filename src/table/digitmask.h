#pragma once

#include <QString>
#include <QStringView>

// Lays a number into a digit mask, where every "#" is the place of one digit.
//
// A value of ASCII digits only has its digits laid into the places from the right. A mask
// character other than "#" is kept only where placed digits stand on both sides of it, and
// digits beyond the number of places go in front, so that no digit is ever dropped. Every
// other value (empty, a dotted address, anything with a letter, blank or line break) comes
// back unchanged.
QString FormatWithDigitMask(QStringView value, QStringView mask);
