/*
 * Runs VisibleText over a table of rows, each with a text, the control characters to keep, the
 * treatment of backslashes and the text expected back. The rows cover characters that would be
 * invisible, move the cursor or reorder text, and ordinary ones that must pass through unchanged.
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
    QTest::newRow("C0 and DEL as bytes")
        << u"a\u0000b\u001B[2Jc\u007F"_s << none << asTheyAre << u"a\\x00b\\x1B[2Jc\\x7F"_s;
    // These would fit in two hex digits, but are expected in the four-digit form, apart from the
    // \x form of C0 and DEL.
    QTest::newRow("C1 as code points")
        << u"\u0085\u009B"_s << none << asTheyAre << u"\\u0085\\u009B"_s;
    QTest::newRow("bidi controls") << u"\u202Elive\u202C \u2066x\u2069 \u200F"_s << none
                                   << asTheyAre << u"\\u202Elive\\u202C \\u2066x\\u2069 \\u200F"_s;
    QTest::newRow("zero width, byte order mark, separators")
        << u"a\u200Bb\uFEFFc\u2028d\u2029"_s << none << asTheyAre
        << u"a\\u200Bb\\uFEFFc\\u2028d\\u2029"_s;
    QTest::newRow("tab and line breaks escaped")
        << u"a\tb\nc\rd"_s << none << asTheyAre << u"a\\x09b\\x0Ac\\x0Dd"_s;
    // Keeping breaks spares tab, line feed and carriage return; U+0007 is still escaped.
    QTest::newRow("tab and line breaks kept")
        << u"a\tb\nc\r\nd\u0007"_s << breaks << asTheyAre << u"a\tb\nc\r\nd\\x07"_s;
    // The input spells out \x1B and then holds a real U+001B. Doubling turns the first into \\x1B,
    // while the second becomes \x1B.
    QTest::newRow("a literal escape reads apart from a real one once backslashes are doubled")
        << u"\\x1B \u001B"_s << none << escaped << u"\\\\x1B \\x1B"_s;
    QTest::newRow("backslashes as they are") << u"C:\\dev"_s << none << asTheyAre << u"C:\\dev"_s;
    // U+1F600 takes two UTF-16 units, which must stay together.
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

QTEST_APPLESS_MAIN(CellTextTest)
#include "tst_celltext.moc"
