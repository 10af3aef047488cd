#include "table/celltext.h"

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
