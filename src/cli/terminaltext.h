#pragma once

#include <QString>
#include <QStringView>

// Text from the network made fit for a terminal, by the cells' one rule (VisibleText): every
// character that could command the terminal, or reorder or hide what it shows (C0, DEL, C1,
// bidi and zero-width characters, the byte order mark, the line and paragraph separators), the
// tab and line breaks included, written out as an escape such as \x1B or \u202E, and every
// backslash doubled, so that a device's literal "\x1B" reads apart from a real escape.
QString TerminalSafe(QStringView text);

// The same for a text of lines, such as CSV: its line ends (a line feed, or a carriage return
// and a line feed) stay as they are.
QString TerminalSafeLines(QStringView text);

// The number of columns a text takes on a terminal: two for a wide character (such as most
// Chinese and Japanese), none for a combining mark, one for any other.
int TerminalWidth(QStringView text);
