#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>

#include <memory>
#include <span>

struct CodePageTables;

// A legacy code page, such as GB18030, Shift_JIS or windows-1251, in which bytes are read as
// text. Its tables are taken from Qt's decoder of the same name once, when the code page is
// made (about a millisecond), so that reading costs a table look-up or two a character: Qt's
// own decoder would take several times as long for a large datagram.
//
// ASCII reads as itself. Nothing is lost: a byte that the code page leaves unassigned, or that
// begins a multi-byte character it does not complete, reads as one U+FFFD (a visible
// replacement character), and the bytes after it read afresh. The control characters
// U+0080 to U+009F, which some code pages merely pass through their unassigned places, read
// as U+FFFD too, since nothing would show them.
//
// Copies share their tables.
class CodePage
{
public:
    // The code page of that name, as Qt's decoders know it ("GB18030", "windows-1251");
    // Latin-1, one character per byte, when Qt has no decoder of that name.
    explicit CodePage(QByteArrayView name);
    // One character per byte, U+0000 to U+00FF.
    static CodePage latin1();
    // The legacy code page of the user's locale, as LegacyCodePageOfLocale gives it.
    static CodePage ofEnvironment();

    // The code page in use: the name asked for, or "ISO-8859-1" where that was not available.
    QByteArray name() const;
    bool isLatin1() const;

    // Reads the bytes. The words, all ASCII, read as themselves wherever they stand in the
    // bytes: a multi-byte character never takes in the first byte of one.
    QString decode(QByteArrayView bytes, std::span<const QLatin1StringView> words = {}) const;

private:
    explicit CodePage(std::shared_ptr<const CodePageTables> tables);

    std::shared_ptr<const CodePageTables> m_tables;
};
