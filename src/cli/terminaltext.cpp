#include "cli/terminaltext.h"

#include <QList>

#include <cwchar>

using namespace Qt::StringLiterals;

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

QString escaped(QStringView text, bool keepLineEnds)
{
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t code = text[i].unicode();
        const bool lineEnd
            = code == u'\n' || (code == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n');
        if (!isControl(code) || (keepLineEnds && lineEnd)) {
            safe.append(text[i]);
            continue;
        }
        // C0 and DEL as the byte they are; C1 as the code point, which UTF-8 writes in two.
        const QString hex = QString::number(code, 16).toUpper();
        safe += code < 0x80 ? u"\\x"_s + hex.rightJustified(2, u'0')
                            : u"\\u"_s + hex.rightJustified(4, u'0');
    }
    return safe;
}

} // namespace

QString TerminalSafe(QStringView text)
{
    return escaped(text, false);
}

QString TerminalSafeLines(QStringView text)
{
    return escaped(text, true);
}

int TerminalWidth(QStringView text)
{
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        // wcwidth knows the widths in a UTF-8 locale: -1 for what it does not know, which a
        // terminal shows in one column.
        const int columns = ::wcwidth(wchar_t(c));
        width += columns < 0 ? 1 : columns;
    }
    return width;
}
