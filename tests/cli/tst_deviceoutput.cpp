/*
 * Checks how a device table is written out: as aligned columns for a terminal, as tab-separated
 * lines, and as JSON. The helpers fill a DeviceTable the way a scan would, from answers whose
 * values still carry their line breaks, and the tests compare the resulting bytes or read them
 * back. The escaping, width and charset functions are tested first by themselves, since the
 * aligned table depends on their results agreeing: a cell's columns can be counted only once its
 * escapes are settled. Hostile values such as escape sequences and formulas run through these
 * tests.
 */
#include "cli/deviceoutput.h"
#include "cli/outputcharset.h"
#include "cli/terminaltext.h"
#include "table/devicetable.h"
#include "table/tableexport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A table after one scan, its rows placed from these answers in order.
struct Answer
{
    QString sender;
    DeviceRecord record;
};

std::unique_ptr<DeviceTable> tableOf(const QList<Answer> &answers)
{
    // The header is set before the first device is placed. The output functions count rows from 1,
    // so the first answer of the list is row 1.
    auto table = std::make_unique<DeviceTable>();
    table->SetHeader();
    for (const Answer &answer : answers)
        table->PlaceDevice(answer.record, answer.sender);
    return table;
}

Answer answer(const QString &sender, const QString &mac, const QString &description)
{
    // As a device sends them: each value but the last ends with the line break before the
    // next key.
    return {sender, DeviceRecord {mac + u'\n', u"1.0\n"_s, u"42\n"_s, description}};
}

// Whether a text holds any byte that a terminal takes as a control: C0, DEL, or C1 (which
// UTF-8 writes as 0xC2 and 0x80 to 0x9F).
bool holdsControl(const QByteArray &bytes, bool lineFeedsAllowed)
{
    // Works on bytes, not characters, because a terminal acts on what it receives.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Without the cast a byte such as 0xE5 would be negative where char is signed, and would
        // pass for a control below 0x20.
        const uchar c = uchar(bytes[i]);
        if (c == '\n' && lineFeedsAllowed)
            continue;
        if (c < 0x20 || c == 0x7F)
            return true;
        // 0xC2 alone proves nothing, as it also begins printable characters. U+009B is C2 9B and
        // counts as a control; U+00B0 is C2 B0 and does not. The bound on i + 1 keeps a trailing
        // 0xC2 from reading past the end.
        if (c == 0xC2 && i + 1 < bytes.size() && uchar(bytes[i + 1]) >= 0x80
            && uchar(bytes[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

} // namespace

class DeviceOutputTest : public QObject
{
    Q_OBJECT

private slots:
    void terminalSafe_data();
    void terminalSafe();
    void terminalWidth_data();
    void terminalWidth();
    void alignedTableLinesUp();
    void outputCharset_data();
    void outputCharset();
    void alignedTableInLegacyEncoding();
    void tabSeparatedIsForScripts();
    void jsonCarriesValues();
    void cutValuesKeepTheirMark();
    void noRows();
};

void DeviceOutputTest::terminalSafe_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("safe");
    QTest::addColumn<QString>("safeLines"); // line ends kept

    QTest::newRow("plain") << u"Lab switch, rack 3"_s << u"Lab switch, rack 3"_s
                           << u"Lab switch, rack 3"_s;
    // Only the ESC is replaced. What follows, such as [31m, is harmless as plain text and stays
    // readable.
    QTest::newRow("colour sequence")
        << u"\x1b[31mred\x1b[0m"_s << u"\\x1B[31mred\\x1B[0m"_s << u"\\x1B[31mred\\x1B[0m"_s;
    QTest::newRow("title sequence")
        << u"\x1b]0;owned\x07"_s << u"\\x1B]0;owned\\x07"_s << u"\\x1B]0;owned\\x07"_s;
    QTest::newRow("C1 introducer") << u"a\u009b2Jb"_s << u"a\\u009B2Jb"_s << u"a\\u009B2Jb"_s;
    QTest::newRow("delete and backspace")
        << u"x\x7f\x08y"_s << u"x\\x7F\\x08y"_s << u"x\\x7F\\x08y"_s;
    QTest::newRow("zero byte") << u"a"_s + QChar(0) + u"b"_s << u"a\\x00b"_s << u"a\\x00b"_s;
    // The line variant keeps a line feed, and a carriage return directly before one. A carriage
    // return on its own is escaped in both: it would move the cursor back to the start of the line
    // and let later text cover the earlier.
    QTest::newRow("line ends") << u"one\r\ntwo\nthree\rfour\t"_s
                               << u"one\\x0D\\x0Atwo\\x0Athree\\x0Dfour\\x09"_s
                               << u"one\r\ntwo\nthree\\x0Dfour\\x09"_s;
    QTest::newRow("wide and accented") << u"设备 café"_s << u"设备 café"_s << u"设备 café"_s;
    // These are no control bytes, but they reorder or hide what the reader sees, so they are
    // escaped as well.
    QTest::newRow("bidi, zero width, byte order mark, separators")
        << u"\u202Eexe.txt\u202C\u2066\u200B\uFEFF\u2028"_s
        << u"\\u202Eexe.txt\\u202C\\u2066\\u200B\\uFEFF\\u2028"_s
        << u"\\u202Eexe.txt\\u202C\\u2066\\u200B\\uFEFF\\u2028"_s;
    // A device may send the four characters \x1B as text. Their backslash is doubled, so the
    // result differs from that of a real ESC.
    QTest::newRow("a literal escape reads apart from a real one")
        << u"\\x1B\x1b"_s << u"\\\\x1B\\x1B"_s << u"\\\\x1B\\x1B"_s;
}

void DeviceOutputTest::terminalSafe()
{
    QFETCH(QString, text);
    QFETCH(QString, safe);
    QFETCH(QString, safeLines);
    QCOMPARE(TerminalSafe(text), safe);
    QCOMPARE(TerminalSafeLines(text), safeLines);
}

void DeviceOutputTest::terminalWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");

    // Widths are terminal columns, not QString lengths. Three Chinese characters take 2 columns
    // each, so 6; the combining accent takes none, so five code units give 4; the emoji is two
    // UTF-16 units and also 2 columns.
    QTest::newRow("ASCII") << u"10.88.0.2"_s << 9;
    QTest::newRow("Chinese") << u"交换机"_s << 6;
    QTest::newRow("combining accent") << u"cafe\u0301"_s << 4;
    QTest::newRow("beyond the BMP") << u"\U0001F600"_s << 2;
    QTest::newRow("ellipsis") << u"ab\u2026"_s << 3;
}

void DeviceOutputTest::terminalWidth()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QCOMPARE(TerminalWidth(text), width);
}

void DeviceOutputTest::alignedTableLinesUp()
{
    const auto table = tableOf({
        answer(u"10.88.0.2"_s, u"00:1A:2B:3C:4D:5E"_s, u"交换机 (switch)"_s),
        answer(u"10.88.0.10"_s, u"02:00:00:00:00:01"_s, u"line one\r\nline two\r\n"_s),
        answer(u"10.88.0.3"_s, u"02:00:00:00:00:02"_s, u"\x1b[2Jcleared"_s),
        answer(u"10.88.0.4"_s, u"02:00:00:00:00:03"_s, QString()),
    });
    const OutputCharset utf8("UTF-8");
    const QString text = QString::fromUtf8(AlignedTable(*table, 4, utf8));
    // Line feeds are allowed here because they end the table's own lines.
    QVERIFY(!holdsControl(text.toUtf8(), true));
    QStringList lines = text.split(u'\n');
    QCOMPARE(lines.takeLast(), QString()); // the text ends with a line feed
    // The header and four devices. The line breaks inside the second description must not add a
    // line.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0],
             u"#  IP Address  Serial Number  MAC Address        SW Version  Description"_s);
    QCOMPARE(lines[1],
             u"1  10.88.0.2   42             00:1A:2B:3C:4D:5E  1.0         交换机 (switch)"_s);
    // One line for the cell, as the grid shows it; an escape where a control stood.
    QCOMPARE(lines[2],
             u"2  10.88.0.10  42             02:00:00:00:00:01  1.0         line one line two"_s);
    QCOMPARE(lines[3],
             u"3  10.88.0.3   42             02:00:00:00:00:02  1.0         \\x1B[2Jcleared"_s);
    // Without a description: no blanks at the end.
    QCOMPARE(lines[4], u"4  10.88.0.4   42             02:00:00:00:00:03  1.0"_s);

    // A wide column: the columns after it stand where the terminal shows them.
    const auto wide = tableOf({
        answer(u"10.88.0.2"_s, u"交换机交换机交换机交换机"_s, u"a"_s),
        answer(u"10.88.0.3"_s, u"02:00:00:00:00:01"_s, u"b"_s),
    });
    // The first MAC value has 12 characters but fills 24 columns, more than the 17 of the real
    // address below it. Padding by character count would push its later cells to the right.
    const QStringList wideLines = QString::fromUtf8(AlignedTable(*wide, 2, utf8)).split(u'\n');
    // Both descriptions are a single character, so the width of the line without its last
    // character is the column where the description starts.
    const auto descriptionColumn = [](const QString &line) {
        return TerminalWidth(QStringView(line).first(line.size() - 1));
    };
    QCOMPARE(descriptionColumn(wideLines[1]), descriptionColumn(wideLines[2]));
    // The header is plain ASCII, so an index into it is also a column.
    QCOMPARE(wideLines[0].indexOf(u"Description"_s), descriptionColumn(wideLines[2]));
}

void DeviceOutputTest::outputCharset_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QByteArray>("bytes");

    // heldText() gives the characters that will be shown, encoded() their bytes in the charset.
    // Both start from the same text, so the escapes must be the same in each.
    QTest::newRow("UTF-8") << "UTF-8"_ba << u"国标 é"_s << u"国标 é"_s
                           << "\xe5\x9b\xbd\xe6\xa0\x87 \xc3\xa9"_ba;
    QTest::newRow("GB18030 holds every character")
        << "GB18030"_ba << u"国标设备 é \U0001F600"_s << u"国标设备 é \U0001F600"_s
        << "\xb9\xfa\xb1\xea\xc9\xe8\xb1\xb8 \xa8\xa6 \x94\x39\xfc\x36"_ba;
    // The é exists in Latin-1 as the single byte E9. U+56FD does not, and becomes six ASCII
    // characters.
    QTest::newRow("Latin-1: what it cannot hold as an escape")
        << "ISO-8859-1"_ba << u"café 国"_s << u"café \\u56FD"_s << "caf\xe9 \\u56FD"_ba;
    QTest::newRow("ASCII, as the C locale has it")
        << "ANSI_X3.4-1968"_ba << u"é\U0001F600x"_s << u"\\u00E9\\u1F600x"_s
        << "\\u00E9\\u1F600x"_ba;
}

void DeviceOutputTest::outputCharset()
{
    QFETCH(QByteArray, charset);
    QFETCH(QString, text);
    QFETCH(QString, held);
    QFETCH(QByteArray, bytes);

    const OutputCharset encoding(charset);
    QCOMPARE(encoding.heldText(text), held);
    QCOMPARE(encoding.encoded(text), bytes);
}

void DeviceOutputTest::alignedTableInLegacyEncoding()
{
    // The table's bytes are the encoding's, and a character it cannot hold takes its escape's
    // columns, so that the columns after it still line up.
    const auto table = tableOf({
        answer(u"10.88.0.2"_s, u"00:1A:2B:3C:4D:5E"_s, u"国标设备"_s),
        answer(u"10.88.0.3"_s, u"国"_s, u"x"_s),
        answer(u"10.88.0.4"_s, u"02:00:00:00:00:01"_s, u"y"_s),
    });
    const QByteArray gb = AlignedTable(*table, 3, OutputCharset("GB18030"));
    // The version is padded to 12 columns, the 10 of its heading and two blanks. The description
    // follows as 8 bytes, two for each character.
    QVERIFY(gb.contains("1.0         \xb9\xfa\xb1\xea\xc9\xe8\xb1\xb8\n"));
    // Decoded again, the table must equal the UTF-8 one: where the charset holds every character,
    // the choice of charset may change bytes but not the layout.
    QCOMPARE(QStringDecoder("GB18030").decode(gb).operator QString(),
             QString::fromUtf8(AlignedTable(*table, 3, OutputCharset("UTF-8"))));

    // Latin-1 maps each byte to one character, so positions in these strings are columns.
    const QStringList lines
        = QString::fromLatin1(AlignedTable(*table, 3, OutputCharset("ISO-8859-1"))).split(u'\n');
    QVERIFY(lines[2].contains(u"\\u56FD"_s));
    QCOMPARE(lines[2].indexOf(u"1.0"_s), lines[3].indexOf(u"1.0"_s));
}

void DeviceOutputTest::tabSeparatedIsForScripts()
{
    // The command's lines: the values, escaped to be read back, no apostrophe in front.
    const auto table = tableOf({
        answer(u"10.88.0.2"_s, u"00:1A:2B:3C:4D:5E"_s, u"a\tb\r\nc"_s),
        answer(u"10.88.0.3"_s, u"02:00:00:00:00:01"_s, u"=HYPERLINK(\"x\")\x1b[0m"_s),
    });
    // The tab and line breaks in the value come out as backslash and letter. A real tab therefore
    // always separates fields, and a line feed ends the row.
    QCOMPARE(TabSeparatedForScripts(*table, 1),
             u"1\t10.88.0.2\t42\t00:1A:2B:3C:4D:5E\t1.0\ta\\tb\\r\\nc\n"_s);
    QCOMPARE(TabSeparatedForScripts(*table, 2),
             u"2\t10.88.0.3\t42\t02:00:00:00:00:01\t1.0\t=HYPERLINK(\"x\")\\x1B[0m\n"_s);
}

void DeviceOutputTest::jsonCarriesValues()
{
    const auto table = tableOf({
        answer(u"10.88.0.2"_s, u"00:1A:2B:3C:4D:5E"_s, u"\r\nline one\r\nline two\r\n"_s),
        answer(u"10.88.0.3"_s, u"02:00:00:00:00:01"_s,
               u"=1+1 \"quoted\" \\ \x1b[31m\u009b \u2028 设备"_s),
    });
    const QByteArray first = JsonObject(*table, 1, {u"eth0"_s, 37});
    // An object without line feeds fits on one line, whatever breaks its values contain.
    QVERIFY(!first.contains('\n'));
    // The order of the keys has to be checked on the bytes, because QJsonObject sorts its keys and
    // would hide it.
    QCOMPARE(first.left(41), "{\"row\": 1, \"ip_address\": \"10.88.0.2\", \"se");
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(first, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.keys().size(), 8);
    // The default of -1 would come back if the number had been written as a string.
    QCOMPARE(object[u"row"_s].toInt(-1), 1);
    QCOMPARE(object[u"ip_address"_s].toString(), u"10.88.0.2"_s);
    QCOMPARE(object[u"serial_number"_s].toString(), u"42"_s);
    // The line breaks that framed the value go; those inside stay.
    QCOMPARE(object[u"mac_address"_s].toString(), u"00:1A:2B:3C:4D:5E"_s);
    QCOMPARE(object[u"sw_version"_s].toString(), u"1.0"_s);
    QCOMPARE(object[u"description"_s].toString(), u"line one\r\nline two"_s);
    // What the endpoint knew of the answer; null where it knew nothing.
    QCOMPARE(object[u"adapter"_s].toString(), u"eth0"_s);
    QCOMPARE(object[u"received_ms"_s].toInteger(-1), 37);

    // The value itself, no apostrophe, every control escaped.
    const QByteArray second = JsonObject(*table, 2, {});
    // No exception for line feeds this time: the object has none of its own.
    QVERIFY(!holdsControl(second, false));
    // These three bytes are U+2028 in UTF-8. JSON would allow them inside a string, but some
    // readers take them for a line end, so the escape is expected.
    QVERIFY(!second.contains("\xe2\x80\xa8"));
    QCOMPARE(QJsonDocument::fromJson(second).object()[u"description"_s].toString(),
             u"=1+1 \"quoted\" \\ \x1b[31m\u009b \u2028 设备"_s);
    // A key that was left out would read as undefined, for which isNull() is false. This proves
    // that the key is there with the value null.
    QVERIFY(QJsonDocument::fromJson(second).object()[u"adapter"_s].isNull());
    QVERIFY(QJsonDocument::fromJson(second).object()[u"received_ms"_s].isNull());

    // One arrival for two rows: the first row gets it, and the second is written as if nothing
    // were known, equal to the object made with {} above.
    const QByteArray array = JsonArray(*table, 2, {{u"eth0"_s, 37}});
    QVERIFY(array.startsWith("[\n  {\"row\": 1,"));
    const QJsonArray parsed = QJsonDocument::fromJson(array, &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(parsed.size(), 2);
    QCOMPARE(parsed[1].toObject(), QJsonDocument::fromJson(second).object());
}

void DeviceOutputTest::cutValuesKeepTheirMark()
{
    // The value is four characters over the limit. What remains is MaxCellLength characters and
    // the ellipsis, so the mark comes on top of the limit and is not counted in it.
    const QString kept(DeviceTable::MaxCellLength, u'x');
    const auto table = tableOf({answer(u"10.88.0.2"_s, u"00:1A:2B:3C:4D:5E"_s, kept + u"yyyy"_s)});
    const QString cut = kept + u'\u2026';
    // Index 1 is the first device, after the header. The description is the last column, so the
    // cut value must end the line.
    QVERIFY(QString::fromUtf8(AlignedTable(*table, 1, OutputCharset("UTF-8")))
                .split(u'\n')[1]
                .endsWith(cut));
    QVERIFY(TabSeparatedForScripts(*table, 1).endsWith(cut + u'\n'));
    QCOMPARE(
        QJsonDocument::fromJson(JsonObject(*table, 1, {})).object()[u"description"_s].toString(),
        cut);
}

void DeviceOutputTest::noRows()
{
    const auto table = tableOf({});
    // Without rows not even the header is printed, while JSON still gives an empty list that a
    // reader can parse.
    QCOMPARE(AlignedTable(*table, 0, OutputCharset("UTF-8")), QByteArray());
    QCOMPARE(JsonArray(*table, 0, {}), "[]\n");
}

QTEST_GUILESS_MAIN(DeviceOutputTest)
#include "tst_deviceoutput.moc"
