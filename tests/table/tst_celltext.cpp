/*
 * Checks how text with control and invisible characters is made readable: VisibleText writes such
 * characters as escapes, and ShortVisibleText does so within a given number of characters. Each
 * test slot has a partner ending in _data that fills a table of named rows; Qt Test pairs the two
 * by name and runs the slot once for every row. QFETCH finds a column by its name and type, so
 * both must agree with the addColumn calls.
 */
#include "table/celltext.h"

#include <QTest>

using namespace Qt::StringLiterals;

class CellTextTest : public QObject
{
    Q_OBJECT

private slots:
    void visibleText_data();
    void visibleText();
    void shortVisibleText_data();
    void shortVisibleText();
};

void CellTextTest::visibleText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<KeptControls>("kept");
    QTest::addColumn<Backslashes>("backslashes");
    QTest::addColumn<QString>("visible");

    const auto none = KeptControls::None;
    const auto breaks = KeptControls::TabAndLineBreaks;
    const auto asTheyAre = Backslashes::AsTheyAre;
    const auto escaped = Backslashes::Escaped;

    QTest::newRow("plain text and wide characters stay")
        << u"Pump 国标设备 Ünit"_s << none << asTheyAre << u"Pump 国标设备 Ünit"_s;
    // A character below 0x80 becomes \x and two upper-case hex digits. Of the sequence ESC [2J
    // only ESC changes, since the rest is printable.
    QTest::newRow("C0 and DEL as bytes")
        << u"a\u0000b\u001B[2Jc\u007F"_s << none << asTheyAre << u"a\\x00b\\x1B[2Jc\\x7F"_s;
    QTest::newRow("C1 as code points")
        << u"\u0085\u009B"_s << none << asTheyAre << u"\\u0085\\u009B"_s;
    QTest::newRow("bidi controls") << u"\u202Elive\u202C \u2066x\u2069 \u200F"_s << none
                                   << asTheyAre << u"\\u202Elive\\u202C \\u2066x\\u2069 \\u200F"_s;
    QTest::newRow("zero width, byte order mark, separators")
        << u"a\u200Bb\uFEFFc\u2028d\u2029"_s << none << asTheyAre
        << u"a\\u200Bb\\uFEFFc\\u2028d\\u2029"_s;
    QTest::newRow("tab and line breaks escaped")
        << u"a\tb\nc\rd"_s << none << asTheyAre << u"a\\x09b\\x0Ac\\x0Dd"_s;
    QTest::newRow("tab and line breaks kept")
        << u"a\tb\nc\r\nd\u0007"_s << breaks << asTheyAre << u"a\tb\nc\r\nd\\x07"_s;
    // The text holds four typed characters, \x1B, and then a real ESC. Without doubling, both
    // would come out as \x1B and could not be told apart.
    QTest::newRow("a literal escape reads apart from a real one once backslashes are doubled")
        << u"\\x1B \u001B"_s << none << escaped << u"\\\\x1B \\x1B"_s;
    QTest::newRow("backslashes as they are") << u"C:\\dev"_s << none << asTheyAre << u"C:\\dev"_s;
    QTest::newRow("a character beyond the basic plane stays")
        << u"\U0001F600"_s << none << escaped << u"\U0001F600"_s;
}

void CellTextTest::visibleText()
{
    QFETCH(QString, text);
    QFETCH(KeptControls, kept);
    QFETCH(Backslashes, backslashes);
    QFETCH(QString, visible);
    QCOMPARE(VisibleText(text, kept, backslashes), visible);
}

void CellTextTest::shortVisibleText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // in at most 10 characters

    QTest::newRow("short, as it is") << u"10.20.0.1"_s << u"10.20.0.1"_s;
    QTest::newRow("as long as the room") << u"0123456789"_s << u"0123456789"_s;
    QTest::newRow("one too long") << u"0123456789A"_s << u"012345678\u2026"_s;
    QTest::newRow("escapes, which fit") << u"a\x1b\\b"_s << u"a\\x1B\\\\b"_s;
    // Six letters and the four characters of \x1B would fill all 10 places and leave none for the
    // ellipsis, so the whole escape goes.
    QTest::newRow("an escape is never cut in two")
        << u"abcdef\x1b"_s + QString(20, u'x') << u"abcdef\u2026"_s;
    QTest::newRow("short, but longer once escaped")
        << u"\u202E\u202E\u202E"_s << u"\\u202E\u2026"_s;
    // Eight digits and the pair make 10 places; z is one too many, and a cut after nine would
    // split the pair.
    QTest::newRow("a surrogate pair stays whole")
        << u"12345678\U0001F4E1z"_s << u"12345678\u2026"_s;
    QTest::newRow("500,000 NUL characters") << QString(500'000, QChar(0)) << u"\\x00\\x00\u2026"_s;
}

void CellTextTest::shortVisibleText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ShortVisibleText(text, 10), shown);
}

QTEST_APPLESS_MAIN(CellTextTest)
#include "tst_celltext.moc"
