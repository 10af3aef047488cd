#pragma once

#include <QString>
#include <QStringView>

// Text from the network made fit for a terminal: every control character (C0, DEL and C1, the
// tab and line breaks included) written out as an escape, \x1B or \u009B, so that no
// sequence in a device's answer reaches the terminal as a command. Everything else as it is.
QString TerminalSafe(QStringView text);

// The same for a text of lines, such as CSV: its line ends (a line feed, or a carriage return
// and a line feed) stay as they are.
QString TerminalSafeLines(QStringView text);

// The number of columns a text takes on a terminal: two for a wide character (such as most
// Chinese and Japanese), none for a combining mark, one for any other.
int TerminalWidth(QStringView text);
