#include "table/celltext.h"

#include <QList>

using namespace Qt::StringLiterals;

bool IsLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

QStringView WithoutFramingBreaks(QStringView text)
{
    while (!text.isEmpty() && IsLineBreak(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && IsLineBreak(text.back()))
        text.chop(1);
    return text;
}

QString SingleLine(QStringView text)
{
    if (!text.contains(u'\n') && !text.contains(u'\r'))
        return text.toString();
    QString line;
    line.reserve(text.size());
    bool pendingBreak = false;
    for (const QChar c : text) {
        if (IsLineBreak(c)) {
            pendingBreak = !line.isEmpty();
            continue;
        }
        if (pendingBreak)
            line.append(u' ');
        pendingBreak = false;
        line.append(c);
    }
    return line;
}

bool IsHiddenCharacter(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    switch (c) {
    case 0x061C: // Arabic letter mark
    case 0x180E: // Mongolian vowel separator
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
    case 0xFEFF: // byte order mark, zero-width no-break space
        return true;
    default:
        break;
    }
    return (c >= 0x200B
            && c <= 0x200F) // zero-width space, joiners, left-to-right and right-to-left marks
        || (c >= 0x202A && c <= 0x202E) // embeddings and overrides
        || (c >= 0x2060 && c <= 0x2069); // word joiner, invisible operators, isolates
}

QString VisibleText(QStringView text, KeptControls kept, Backslashes backslashes)
{
    QString visible;
    visible.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const bool keptControl
            = kept == KeptControls::TabAndLineBreaks && (c == u'\t' || c == u'\n' || c == u'\r');
        if (c == u'\\' && backslashes == Backslashes::Escaped) {
            visible += u"\\\\"_s;
        } else if (IsHiddenCharacter(c) && !keptControl) {
            const QString hex = QString::number(uint(c), 16).toUpper();
            visible += c < 0x80 ? u"\\x"_s + hex.rightJustified(2, u'0')
                                : u"\\u"_s + hex.rightJustified(4, u'0');
        } else {
            visible += QString::fromUcs4(&c, 1);
        }
    }
    return visible;
}
