#pragma once

#include <QString>
#include <QStringView>

// How a cell's text reads on one line, shared by the table's display and every export.

// A line feed or a carriage return: the breaks an answer's values are framed by.
bool IsLineBreak(QChar c);

// A cell's text on one line, as the grid shows it: each run of line breaks reads as one blank,
// and none is shown at either end.
QString SingleLine(QStringView text);
// The same for a whole string: without a line break, the string itself, shared and not copied.
QString SingleLine(const QString &text);

// A value without the line breaks that framed it in the answer: those before it, and those
// between it and the next key. Line breaks further in are kept.
QStringView WithoutFramingBreaks(QStringView text);

// Whether a character acts on the text around it instead of showing: a control character
// (C0, DEL, C1), a bidi control, a zero-width character, the byte order mark, or a line or
// paragraph separator. Such a character could hide, reorder or command what a cell shows.
bool IsHiddenCharacter(char32_t c);

// Which controls a format uses itself and so keeps as they are.
enum class KeptControls { None, TabAndLineBreaks };

// Whether a backslash stays as it is or is doubled, so that every escape reads one way.
enum class Backslashes { AsTheyAre, Escaped };

// A text with every hidden character written out as an escape: C0 and DEL as the byte they
// are (\x1B), every other one as its code point (\u009B, \u202E). Everything else as it is.
QString VisibleText(QStringView text, KeptControls kept, Backslashes backslashes);
// The same for a whole string: with nothing to escape, the string itself, shared and not
// copied, as most cells are.
QString VisibleText(const QString &text, KeptControls kept, Backslashes backslashes);

// A text quoted in a message (an entry of the user's, a line of a file): written out as
// VisibleText writes it with backslashes escaped, as TerminalSafe does, and at most `maxLength`
// characters long, escapes kept whole; a longer text is cut and ends in an ellipsis. Its cost
// depends on `maxLength` alone, however long the text.
QString ShortVisibleText(QStringView text, qsizetype maxLength);
