/*
 * Pins down the text of the echo request and the way a device's reply is cut into a DeviceRecord.
 * The _data slots fill tables that Qt Test feeds row by row to the slot of the same name:
 * deviceAnswers expects a record, noResult expects nullopt. A value runs from the end of its key
 * up to the next expected key, so line ends and blanks before that key stay in it, and the
 * description runs to the end of the reply.
 */
#include "discovery/reply/echomessages.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Needed by addColumn and QFETCH, which carry a DeviceRecord through Qt's meta-type system.
Q_DECLARE_METATYPE(DeviceRecord)

namespace QTest {
// Lets a failed QCOMPARE print both records field by field. The inner toString calls quote the
// strings and escape line breaks, so a missing carriage return shows in the output. The
// four-argument arg() replaces its markers in one pass, so a %1 inside a value stays as it is.
template<> char *toString(const DeviceRecord &record)
{
    return QTest::toString(u"{mac=%1 sw=%2 serial=%3 description=%4}"_s.arg(
        QString::fromLatin1(QTest::toString(record.macAddress)),
        QString::fromLatin1(QTest::toString(record.swVersion)),
        QString::fromLatin1(QTest::toString(record.serialNumber)),
        QString::fromLatin1(QTest::toString(record.description))));
}
} // namespace QTest

class EchoMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    void requestBytes();
    void deviceAnswers_data();
    void deviceAnswers();
    void noResult_data();
    void noResult();
    void keysBeyondSixteenBits();
};

void EchoMessagesTest::requestBytes()
{
    const QString request = EchoRequest();
    QCOMPARE(request.size(), 21);
    // The bytes spell hip/1.0, a line feed and request: echo, with no line end after it: 7 + 1 +
    // 13 = 21.
    QCOMPARE(request.toLatin1(), QByteArray::fromHex("6869702f312e300a726571756573743a206563686f"));
    // Equal in both encodings, so the request is plain ASCII.
    QCOMPARE(request.toUtf8(), request.toLatin1());
}

void EchoMessagesTest::deviceAnswers_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<DeviceRecord>("expected");

    const QString example1 = u"mac-address: 00:1A:2B:3C:4D:5E\nsw-version: 1.2.3\n"
                             u"serial-number: A1B2C3\ndisplay: 1\ndescription: Test device"_s;
    // Guards the literal: 31 + 18 + 22 + 11 + 24 characters. An edit that changes the length fails
    // here, before the row is added.
    QCOMPARE(example1.size(), 106);
    QTest::newRow("line feeds") << example1
                                << DeviceRecord {u"00:1A:2B:3C:4D:5E\n"_s, u"1.2.3\n"_s,
                                                 u"A1B2C3\n"_s, u"Test device"_s};

    const QString example2
        = u"mac-address: 00:1A:2B:3C:4D:5E\r\nsw-version: 1.2.3\r\n"
          u"serial-number: A1B2C3\r\ndisplay: 1\r\ndescription: Test device\r\n"_s;
    QCOMPARE(example2.size(), 112);
    // The display key is at index 74, after lines of 32, 19 and 23 characters; the + 1 counts from
    // one.
    QCOMPARE(example2.indexOf(u"display: "_s) + 1, 75);
    QTest::newRow("carriage returns and line feeds")
        << example2
        << DeviceRecord {u"00:1A:2B:3C:4D:5E\r\n"_s, u"1.2.3\r\n"_s, u"A1B2C3\r\n"_s,
                         u"Test device\r\n"_s};

    const QString example3
        = u"mac-address: A sw-version: B serial-number: C display: D description: E"_s;
    QCOMPARE(example3.size(), 71);
    // Keys need no line of their own; the blank before sw-version belongs to the MAC value.
    QTest::newRow("one line") << example3 << DeviceRecord {u"A "_s, u"B "_s, u"C "_s, u"E"_s};

    QTest::newRow("first line before the keys")
        << u"hip/1.0 200 OK\n"_s + example1
        << DeviceRecord {u"00:1A:2B:3C:4D:5E\n"_s, u"1.2.3\n"_s, u"A1B2C3\n"_s, u"Test device"_s};
    // The sw-version key starts right where the mac-address key ends, so the value has length zero
    // and is still accepted. A null QString equals an empty one, so the row holds for either.
    QTest::newRow("empty mac address")
        << u"mac-address: sw-version: 1\nserial-number: 2\ndisplay: \ndescription: d"_s
        << DeviceRecord {QString(), u"1\n"_s, u"2\n"_s, u"d"_s};
    QTest::newRow("empty description at the end")
        << u"mac-address: m\nsw-version: s\nserial-number: n\ndisplay: x\ndescription: "_s
        << DeviceRecord {u"m\n"_s, u"s\n"_s, u"n\n"_s, QString()};
    // The repeated lines fall into the description, which no later key closes.
    QTest::newRow("first occurrence of every key counts")
        << u"mac-address: m\nsw-version: s\nserial-number: n\ndisplay: x\n"
           u"description: d\nmac-address: M\nsw-version: S\nserial-number: N\n"
           u"display: X\ndescription: D"_s
        << DeviceRecord {u"m\n"_s, u"s\n"_s, u"n\n"_s,
                         u"d\nmac-address: M\nsw-version: S\nserial-number: N\n"
                         u"display: X\ndescription: D"_s};
    // The description key is exempt from the order the other four must keep; here it comes first
    // and its value takes in the whole rest.
    QTest::newRow("description before the other keys")
        << u"description: first\nmac-address: m\nsw-version: s\nserial-number: n\ndisplay: x"_s
        << DeviceRecord {u"m\n"_s, u"s\n"_s, u"n\n"_s,
                         u"first\nmac-address: m\nsw-version: s\nserial-number: n\ndisplay: x"_s};
    // SW-VERSION does not end the MAC value, which runs on to the lowercase key and takes the
    // capital line with it.
    QTest::newRow("capital keys are no keys")
        << u"mac-address: m\nSW-VERSION: x\nsw-version: s\nserial-number: n\n"
           u"display: x\ndescription: d"_s
        << DeviceRecord {u"m\nSW-VERSION: x\n"_s, u"s\n"_s, u"n\n"_s, u"d"_s};
}

void EchoMessagesTest::deviceAnswers()
{
    QFETCH(QString, reply);
    QFETCH(DeviceRecord, expected);
    const std::optional<DeviceRecord> record = ParseEchoReply(reply);
    // Checked first, because dereferencing an empty optional below is undefined.
    QVERIFY(record.has_value());
    QCOMPARE(*record, expected);
}

void EchoMessagesTest::noResult_data()
{
    QTest::addColumn<QString>("reply");

    QTest::newRow("empty") << QString();
    QTest::newRow("the request itself") << EchoRequest();
    QTest::newRow("mac key in capitals")
        << u"MAC-ADDRESS: m\nsw-version: s\nserial-number: n\ndisplay: x\ndescription: d"_s;
    // The blank is part of the key, so a colon followed directly by the value does not match.
    QTest::newRow("no blank after the colon")
        << u"mac-address:m\nsw-version: s\nserial-number: n\ndisplay: x\ndescription: d"_s;
    QTest::newRow("no sw-version key")
        << u"mac-address: m\nserial-number: n\ndisplay: x\ndescription: d"_s;
    QTest::newRow("no serial-number key")
        << u"mac-address: m\nsw-version: s\ndisplay: x\ndescription: d"_s;
    // The display value is not stored in the record, yet its key is required: it marks where the
    // serial number ends.
    QTest::newRow("no display key")
        << u"mac-address: m\nsw-version: s\nserial-number: n\ndescription: d"_s;
    QTest::newRow("no description key")
        << u"mac-address: m\nsw-version: s\nserial-number: n\ndisplay: x"_s;
    // This row and the next have all five keys; the order alone is wrong.
    QTest::newRow("sw-version before mac-address")
        << u"sw-version: s\nmac-address: m\nserial-number: n\ndisplay: x\ndescription: d"_s;
    QTest::newRow("display before serial-number")
        << u"mac-address: m\nsw-version: s\ndisplay: x\nserial-number: n\ndescription: d"_s;
    // The four keys stand in order with nothing between them; the description key is absent, so
    // there is no record.
    QTest::newRow("keys overlapping") << u"mac-address: sw-version: serial-number: display: "_s;
}

void EchoMessagesTest::noResult()
{
    QFETCH(QString, reply);
    QCOMPARE(ParseEchoReply(reply), std::nullopt);
}

void EchoMessagesTest::keysBeyondSixteenBits()
{
    // A long first line pushes every key past the reach of 16-bit positions.
    const QString padding(40000, u'x');
    // The mac-address key starts at index 40001. Cut to a signed 16-bit number, which ends at
    // 32767, that would turn negative.
    const QString reply = padding
        + u"\nmac-address: m\nsw-version: s\nserial-number: n\ndisplay: x\ndescription: d"_s;
    const std::optional<DeviceRecord> record = ParseEchoReply(reply);
    QVERIFY(record.has_value());
    QCOMPARE(*record, (DeviceRecord {u"m\n"_s, u"s\n"_s, u"n\n"_s, u"d"_s}));

    // The first key position that 16 bits cannot hold.
    const QString atLimit = QString(32767, u'y')
        + u"mac-address: m\nsw-version: s\nserial-number: n\ndisplay: x\ndescription: d"_s;
    QCOMPARE(atLimit.indexOf(u"mac-address: "_s) + 1, 32768);
    // No line break parts the last y from the key, and the padding is ignored, so the record
    // equals the one above.
    QCOMPARE(ParseEchoReply(atLimit), record);
}

// Runs the slots without creating an application object. The moc file included below must come
// after the class, whose meta-object code it holds.
QTEST_APPLESS_MAIN(EchoMessagesTest)
#include "tst_echomessages.moc"
