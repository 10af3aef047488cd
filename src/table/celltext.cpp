#include "table/celltext.h"

#include <QList>

#include <algorithm>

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

QString SingleLine(const QString &text)
{
    if (!text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return SingleLine(QStringView(text));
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

namespace {

// Whether VisibleText writes the character out. Every hidden character lies in the basic plane
// and none is a surrogate, so a text is read a UTF-16 unit at a time.
bool needsEscape(QChar c, KeptControls kept, Backslashes backslashes)
{
    const char16_t unit = c.unicode();
    if (unit == u'\\')
        return backslashes == Backslashes::Escaped;
    if (kept == KeptControls::TabAndLineBreaks && (unit == u'\t' || unit == u'\n' || unit == u'\r'))
        return false;
    return IsHiddenCharacter(unit);
}

// Where the first character that VisibleText writes out stands, or the end.
const QChar *firstToEscape(QStringView text, KeptControls kept, Backslashes backslashes)
{
    return std::find_if(text.begin(), text.end(),
                        [&](QChar c) { return needsEscape(c, kept, backslashes); });
}

} // namespace

QString VisibleText(const QString &text, KeptControls kept, Backslashes backslashes)
{
    if (firstToEscape(text, kept, backslashes) == text.end())
        return text;
    return VisibleText(QStringView(text), kept, backslashes);
}

QString VisibleText(QStringView text, KeptControls kept, Backslashes backslashes)
{
    // Most cells hold nothing to escape and are returned as they are.
    const QChar *first = firstToEscape(text, kept, backslashes);
    if (first == text.end())
        return text.toString();

    QString visible;
    visible.reserve(text.size() + 16);
    visible.append(QStringView(text.begin(), first));
    for (auto it = first; it != text.end(); ++it) {
        const QChar c = *it;
        if (!needsEscape(c, kept, backslashes)) {
            visible.append(c);
        } else if (c == u'\\') {
            visible += u"\\\\"_s;
        } else {
            const QString hex = QString::number(c.unicode(), 16).toUpper();
            visible += c.unicode() < 0x80 ? u"\\x"_s + hex.rightJustified(2, u'0')
                                          : u"\\u"_s + hex.rightJustified(4, u'0');
        }
    }
    return visible;
}

QString ShortVisibleText(QStringView text, qsizetype maxLength)
{
    maxLength = std::max<qsizetype>(maxLength, 1);
    if (text.size() <= maxLength) {
        QString visible = VisibleText(text, KeptControls::None, Backslashes::Escaped);
        if (visible.size() <= maxLength)
            return visible;
    }
    // A character at a time, so that no escape and no surrogate pair is cut in two; the
    // ellipsis takes the last place.
    QString cut;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype units
            = text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()
            ? 2
            : 1;
        const QString piece
            = VisibleText(text.sliced(at, units), KeptControls::None, Backslashes::Escaped);
        if (cut.size() + piece.size() > maxLength - 1)
            break;
        cut += piece;
        at += units;
    }
    return cut + u'\u2026';
}
