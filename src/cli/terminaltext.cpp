/*
 * Escapes text for display on a terminal, whole or line by line with its line ends kept, and
 * counts the columns a text takes.
 */
#include "cli/terminaltext.h"

#include "table/celltext.h"

#include <QList>

#include <cwchar>

QString TerminalSafe(QStringView text)
{
    return VisibleText(text, KeptControls::None, Backslashes::Escaped);
}

QString TerminalSafeLines(QStringView text)
{
    QString safe;
    safe.reserve(text.size());
    while (!text.isEmpty()) {
        const qsizetype lineFeed = text.indexOf(u'\n');
        QStringView line = lineFeed < 0 ? text : text.first(lineFeed);
        // Only a carriage return right before a line feed belongs to the line end. One elsewhere,
        // or closing a last line without a line feed, is escaped by TerminalSafe.
        const bool crLf = lineFeed >= 0 && line.endsWith(u'\r');
        if (crLf)
            line.chop(1);
        safe += TerminalSafe(line);
        if (crLf)
            safe += u'\r';
        if (lineFeed < 0)
            break;
        safe += u'\n';
        text = text.sliced(lineFeed + 1);
    }
    return safe;
}

int TerminalWidth(QStringView text)
{
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        // wcwidth knows the widths in the locale: -1 for what it does not know, which a
        // terminal shows in one column.
        const int columns = ::wcwidth(wchar_t(c));
        width += columns < 0 ? 1 : columns;
    }
    return width;
}
