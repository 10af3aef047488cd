/*
 * Checks the step between a received datagram and the parsed reply. DecodeDatagram is given
 * payloads that are valid UTF-8, which must read as such whatever the code page, and payloads that
 * are not, which must read wholly in the code page. A second test puts stray lead bytes before the
 * keys of a reply and follows the text on into ParseEchoReply. The last checks the bytes of the
 * outgoing request.
 */
#include "discovery/reply/datagramtext.h"
#include "discovery/reply/echomessages.h"

#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;

class DatagramTextTest : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void keysNextToLeadBytes_data();
    void keysNextToLeadBytes();
    void encodeRequest();
};

void DatagramTextTest::decode_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("expected");

    const QByteArray gbk = "GB18030";
    QTest::newRow("empty") << gbk << QByteArray() << QString();
    QTest::newRow("ASCII with line breaks")
        << gbk << QByteArray("mac-address: m\r\nsw-version: s\n")
        << u"mac-address: m\r\nsw-version: s\n"_s;
    // The explicit length keeps the zeros in the payload; without it the array would end after the
    // "a".
    QTest::newRow("zero bytes are kept") << gbk << QByteArray("a\0b\0", 4) << u"a\u0000b\u0000"_s;
    QTest::newRow("valid UTF-8") << gbk << QByteArray("description: Gerät 设备")
                                 << u"description: Gerät 设备"_s;
    QTest::newRow("byte order mark is kept") << gbk << QByteArray("\xEF\xBB\xBFx") << u"\uFEFFx"_s;
    // A payload that is UTF-8 in bytes far apart: read in pieces, it must still read whole.
    const QString far = QString(5000, u'会') + u"x"_s + QString(5000, u'é');
    // The text takes 15000 + 1 + 10000 = 25001 bytes, with characters of three, one and two bytes,
    // so a cut at a fixed size may well fall inside a character.
    QTest::newRow("long valid UTF-8") << gbk << far.toUtf8() << far;

    QTest::newRow("GBK") << gbk << QByteArray("description: \xBB\xE1\xD2\xE9\xCA\xD2")
                         << u"description: 会议室"_s;
    // 0xC3 opens a two-byte sequence, but 0x28 is "(" and cannot continue it. One such error is
    // enough to have the whole payload read in the code page.
    QTest::newRow("invalid UTF-8 in the code page")
        << QByteArray("windows-1252") << QByteArray("d: \xC3\x28\xFF\x80")
        << u"d: \u00C3(\u00FF€"_s;
    // 0xE8 announces three bytes and only two are there. A cut sequence counts as invalid UTF-8
    // too.
    QTest::newRow("truncated UTF-8 sequence at the end")
        << QByteArray("windows-1252") << QByteArray("abc\xE8\xAE") << u"abc\u00E8\u00AE"_s;
    // Ten thousand valid bytes must not settle the choice before the end has been looked at.
    QTest::newRow("not UTF-8 only far into the payload")
        << gbk << QByteArray(10000, 'a') + "\xBB\xE1" << QString(10000, u'a') + u"会"_s;
    QTest::newRow("Latin-1 where the code page is not available")
        << QByteArray("ISO-8859-1") << QByteArray("caf\xE9 \x80") << u"café \u0080"_s;
}

void DatagramTextTest::decode()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, payload);
    QFETCH(QString, expected);
    QCOMPARE(DecodeDatagram(payload, CodePage(codePage)), expected);
}

void DatagramTextTest::keysNextToLeadBytes_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<char>("lead"); // a byte that makes one character with each key's first

    QTest::newRow("GB18030") << QByteArray("GB18030") << '\xB0';
    QTest::newRow("Big5") << QByteArray("Big5") << '\xA4';
    QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS") << '\x93';
    QTest::newRow("windows-949") << QByteArray("windows-949") << '\x81';
}

void DatagramTextTest::keysNextToLeadBytes()
{
    // A lead byte directly before every key: read as characters, each would take in the key's
    // first letter, and the answer would lose its keys. The keys stand; each lead byte, with
    // nothing to complete it, is a replacement character at the end of the value before.
    QFETCH(QByteArray, codePage);
    QFETCH(char, lead);
    // Proves the premise for each key: a plain decoder makes a single character of the lead byte
    // and the key's first letter. If a row's byte did not do so, the checks below would pass
    // without showing anything.
    for (const QLatin1StringView key : ReplyKeys) {
        QStringDecoder decoder(codePage.constData(), QStringDecoder::Flag::Stateless);
        const QByteArray swallowing = lead + QByteArray(key.data(), 1);
        QCOMPARE(QString(decoder.decode(swallowing)).size(), 1);
    }
    // The lead bytes also make the payload invalid as UTF-8, so the code page is used at all.
    const QByteArray payload = lead + QByteArray("mac-address: 00:1A\xB0\xA1") + lead
        + "sw-version: 1.2" + lead + "serial-number: A1" + lead + "display: 1" + lead
        + "description: d" + lead;

    const QString text = DecodeDatagram(payload, CodePage(codePage));
    const std::optional<DeviceRecord> record = ParseEchoReply(text);
    QVERIFY(record);
    // No value comes before the first key, so its lead byte stands at the very start of the text.
    QVERIFY(text.startsWith(u"\uFFFDmac-address: 00:1A"_s));
    QVERIFY(record->macAddress.startsWith(u"00:1A"_s));
    // Only the two ends of this value are checked, since the bytes 0xB0 0xA1 between them read
    // differently from one code page to the next.
    QVERIFY(record->macAddress.endsWith(u"\uFFFD"_s));
    QCOMPARE(record->swVersion, u"1.2\uFFFD"_s);
    QCOMPARE(record->serialNumber, u"A1\uFFFD"_s);
    // The last lead byte has no key after it but the end of the payload, and must be kept in the
    // same way.
    QCOMPARE(record->description, u"d\uFFFD"_s);
}

void DatagramTextTest::encodeRequest()
{
    // The line break stays a single line feed, and nothing is added at the end.
    QCOMPARE(EncodeDatagram(u"hip/1.0\nrequest: echo"_s), QByteArray("hip/1.0\nrequest: echo"));
}

QTEST_APPLESS_MAIN(DatagramTextTest)
#include "tst_datagramtext.moc"
