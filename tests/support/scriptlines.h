#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reads tab-separated lines for scripts back into their values, as a reader of PostgreSQL's COPY
// text does: \\, \t, \n, \r and \xH or \xHH stand for what they name, any other escaped
// character for itself. Each line ends with a line feed; a text that does not is not read
// (an empty list).
inline QList<QStringList> ReadScriptLines(const QString &text)
{
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        return {};
    QList<QStringList> lines;
    QStringList fields;
    QString field;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\t') {
            fields.append(std::exchange(field, {}));
        } else if (c == u'\n') {
            fields.append(std::exchange(field, {}));
            lines.append(std::exchange(fields, {}));
        } else if (c != u'\\' || i + 1 == text.size()) {
            field += c;
        } else {
            const QChar escaped = text[++i];
            if (escaped == u't') {
                field += u'\t';
            } else if (escaped == u'n') {
                field += u'\n';
            } else if (escaped == u'r') {
                field += u'\r';
            } else if (escaped == u'x') {
                qsizetype digits = 0;
                while (digits < 2 && i + 1 + digits < text.size()
                       && QStringLiteral("0123456789abcdefABCDEF").contains(text[i + 1 + digits]))
                    ++digits;
                field += QChar(text.mid(i + 1, digits).toUShort(nullptr, 16));
                i += digits;
            } else {
                field += escaped;
            }
        }
    }
    return lines;
}
