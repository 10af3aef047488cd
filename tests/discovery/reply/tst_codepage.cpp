/*
 * Checks how CodePage turns the bytes of legacy encodings into text, in two ways. One test
 * compares it with Qt's own converters for each code page that LegacyCodePages() lists, building
 * the expected text character by character. The other uses fixed byte strings, many of them
 * broken, to pin down what becomes of bytes that form no character. The last test covers a name
 * for which no decoder exists.
 */
#include "discovery/reply/codepage.h"
#include "discovery/reply/localecodepage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;

class CodePageTest : public QObject
{
    Q_OBJECT

private slots:
    void everyCharacterReadsAsQtReadsIt_data();
    void everyCharacterReadsAsQtReadsIt();
    void decode_data();
    void decode();
    void unavailableCodePageReadsLatin1();
};

void CodePageTest::everyCharacterReadsAsQtReadsIt_data()
{
    QTest::addColumn<QByteArray>("name");
    for (const QByteArray &name : LegacyCodePages())
        QTest::newRow(name.constData()) << name;
}

// The expected values come from a round trip through Qt, so the test needs no table of its own. A
// character counts only if it survives encoding and decoding unchanged.
void CodePageTest::everyCharacterReadsAsQtReadsIt()
{
    // Every character of the Basic Multilingual Plane that the code page has, as Qt writes it
    // in that code page and reads it back: the tables must read it the same, alone and in
    // the middle of others. (Below U+00A0 are ASCII and the control characters that some code
    // pages pass through their gaps, which read as U+FFFD: see decode.)
    QFETCH(QByteArray, name);
    const CodePage codePage(name);
    QCOMPARE(codePage.name(), name); // Qt has it here: no falling back to Latin-1

    QByteArray bytes;
    QString expected;
    // The counter is wider than 16 bits on purpose: a char16_t would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (char32_t code = 0xA0; code <= 0xFFFF; ++code) {
        const QChar character {char16_t(code)};
        // A surrogate is half of a pair and no character by itself, so it cannot be encoded alone.
        if (character.isSurrogate())
            continue;
        QStringEncoder encoder(name.constData(), QStringEncoder::Flag::Stateless);
        const QByteArray encoded = encoder.encode(QStringView(&character, 1));
        // The code page has no such character; there is nothing to compare.
        if (encoder.hasError() || encoded.isEmpty())
            continue;
        QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
        if (QString(decoder.decode(encoded)) != character || decoder.hasError())
            continue; // a fallback of the encoder, not a character of the code page
        bytes += encoded;
        expected += character;
        // Read alone, a wrong table entry is reported at its own character; the comparison after
        // the loop finds errors at the borders between characters.
        QCOMPARE(codePage.decode(encoded), QString(character));
    }
    // If Qt refused every character, the loop would compare nothing and the test would pass
    // without having tested anything.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(codePage.decode(bytes), expected);
}

void CodePageTest::decode_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("GBK in GB18030")
        << QByteArray("GB18030") << QByteArray("\xBB\xE1\xD2\xE9\xCA\xD2 1") << u"会议室 1"_s;
    QTest::newRow("GB18030 four bytes")
        << QByteArray("GB18030") << QByteArray("\x81\x30\x84\x36") << u"\u00A5"_s;
    QTest::newRow("GB18030 four bytes, last of the BMP")
        << QByteArray("GB18030") << QByteArray("\x84\x31\xA4\x39") << u"\uFFFF"_s;
    // The four bytes count through a linear index: (0x94-0x90)*12600 + 9*1260 + (0xFC-0x81)*10 + 6
    // = 62976, and 0x10000 + 62976 is U+1F600. The result lies beyond 16 bits, so the text holds a
    // surrogate pair.
    QTest::newRow("GB18030 four bytes, emoji")
        << QByteArray("GB18030") << QByteArray("\x94\x39\xFC\x36")
        << QString::fromUcs4(U"\U0001F600");
    // By the same count this is 83*12600 + 2*1260 + 25*10 + 5 = 1048575, which added to 0x10000
    // gives U+10FFFF, the upper end of Unicode.
    QTest::newRow("GB18030 four bytes, last of all")
        << QByteArray("GB18030") << QByteArray("\xE3\x32\x9A\x35")
        << QString::fromUcs4(U"\U0010FFFF");
    QTest::newRow("Big5") << QByteArray("Big5") << QByteArray("\xB7\x7C\xC4\xB3\xAB\xC7")
                          << u"會議室"_s;
    // The second bytes 0x63 and 0x5C are "c" and the backslash in ASCII. After a lead byte they
    // belong to the character and must not appear as letters.
    QTest::newRow("Shift_JIS, ASCII trail bytes")
        << QByteArray("Shift_JIS") << QByteArray("\x89\xEF\x8B\x63\x8E\xBA\x95\x5C")
        << u"会議室表"_s;
    QTest::newRow("Shift_JIS half-width katakana")
        << QByteArray("Shift_JIS") << QByteArray("\xB1\xB2") << u"ｱｲ"_s;
    QTest::newRow("EUC-KR in windows-949")
        << QByteArray("windows-949") << QByteArray("\xC8\xB8\xC0\xC7\xBD\xC7") << u"회의실"_s;
    QTest::newRow("beyond EUC-KR in windows-949")
        << QByteArray("windows-949") << QByteArray("\x81\x41") << u"갂"_s;
    QTest::newRow("windows-1251") << QByteArray("windows-1251")
                                  << QByteArray("\xCF\xE5\xF0\xE5\xE3\xEE\xE2\xEE\xF0\xED\xE0\xFF")
                                  << u"Переговорная"_s;
    // The same byte reads as U+0080 in Latin-1, as the last test shows, so this row tells the two
    // apart.
    QTest::newRow("windows-1252 euro sign")
        << QByteArray("windows-1252") << QByteArray("5 \x80") << u"5 €"_s;

    // Nothing lost: every byte that names nothing shows as a replacement character.
    QTest::newRow("unassigned in windows-1253")
        << QByteArray("windows-1253") << QByteArray("a\xD2z") << u"a\uFFFDz"_s;
    QTest::newRow("windows-1252 gap, a control character elsewhere")
        << QByteArray("windows-1252") << QByteArray("a\x81\x8D\x90z") << u"a\uFFFD\uFFFD\uFFFDz"_s;
    QTest::newRow("unassigned in Shift_JIS")
        << QByteArray("Shift_JIS") << QByteArray("a\xA0z") << u"a\uFFFDz"_s;
    QTest::newRow("GB18030 bytes that are never characters")
        << QByteArray("GB18030") << QByteArray("\x80 \xFF") << u"\uFFFD \uFFFD"_s;
    QTest::newRow("lead byte at the end")
        << QByteArray("GB18030") << QByteArray("ab\xB0") << u"ab\uFFFD"_s;
    // The line feed must survive: if the lead byte took it in, two lines of an answer would run
    // together.
    QTest::newRow("lead byte before a line feed")
        << QByteArray("Shift_JIS") << QByteArray("\x81\n") << u"\uFFFD\n"_s;
    // The first two bytes pair up and the third is left over, so pairing goes from left to right
    // and does not start anew at each lead byte.
    QTest::newRow("lead byte before a lead byte")
        << QByteArray("Big5") << QByteArray("\xA4\xA4\xA4") << u"中\uFFFD"_s;
    QTest::newRow("GB18030 four bytes of a control character")
        << QByteArray("GB18030") << QByteArray("\x81\x30\x81\x30") << u"\uFFFD"_s;
    // Only the first byte is given up. Reading goes on at the second, 0x30, which is the digit 0,
    // and the last byte is again a lead byte with nothing after it.
    QTest::newRow("four-byte form cut short")
        << QByteArray("GB18030") << QByteArray("\x81\x30\x81") << u"\uFFFD0\uFFFD"_s;
    // The form is complete but names no character, so all four bytes together give one replacement
    // character, unlike the form cut short above.
    QTest::newRow("four-byte form beyond the characters")
        << QByteArray("GB18030") << QByteArray("\xFE\x39\xFE\x39x") << u"\uFFFDx"_s;
    QTest::newRow("ASCII controls read as themselves, in IBM's Shift_JIS too")
        << QByteArray("Shift_JIS") << QByteArray("\x1A\x1C\x7F\x93")
        << u"\u001A\u001C\u007F\uFFFD"_s;
    // The length is given because the bytes begin with a zero, where a plain C string would end.
    QTest::newRow("zero bytes and controls are kept")
        << QByteArray("GB18030") << QByteArray("\0\x01\x1B\x7F", 4)
        << u"\u0000\u0001\u001B\u007F"_s;
}

void CodePageTest::decode()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(CodePage(name).decode(bytes), text);
}

void CodePageTest::unavailableCodePageReadsLatin1()
{
    // Has to come before the constructor, which prints the warning. The test also fails if the
    // warning does not appear.
    QTest::ignoreMessage(QtWarningMsg,
                         "No decoder for the code page x-no-such-code-page: answers that are not "
                         "UTF-8 read as Latin-1");
    const CodePage codePage("x-no-such-code-page");
    // The name tells which code page is really in use, not which was asked for.
    QCOMPARE(codePage.name(), QByteArray("ISO-8859-1"));
    QCOMPARE(codePage.decode("caf\xE9 \x80"), u"café \u0080"_s);
}

QTEST_APPLESS_MAIN(CodePageTest)
#include "tst_codepage.moc"
