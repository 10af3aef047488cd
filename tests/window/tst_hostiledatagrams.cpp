#include "devicetable.h"
#include "picturebutton.h"
#include "scannerfixture.h"

#include <QAbstractItemModelTester>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray answer(const QByteArray &mac, const QByteArray &description)
{
    return "mac-address: " + mac
        + "\nsw-version: 1.0\nserial-number: 42\ndisplay: 1\n"
          "description: "
        + description;
}

} // namespace

// Datagrams nobody should send: each is shown as the literal text it is, places what the rules
// say, and breaks nothing.
class HostileDatagramsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void datagram_data();
    void datagram();
    void moreAnswersThanRows();
};

void HostileDatagramsTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void HostileDatagramsTest::datagram_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text"); // what the reply pane holds
    QTest::addColumn<QString>("mac"); // the MAC cell of row 1; empty: nothing placed
    QTest::addColumn<QString>("description"); // the description cell of row 1

    const QByteArray markup = "<b>bold</b> <img src=\"x.png\"> <a href=\"http://x\">link</a>";
    QTest::newRow("markup") << answer("m", markup) << QString::fromLatin1(answer("m", markup))
                            << u"m\n"_s << QString::fromLatin1(markup);

    const QByteArray control("d\0\x01\x1b[31m\x7f", 9);
    QTest::newRow("control characters and zero bytes")
        << answer(QByteArray("\0m", 2), control)
        << QString::fromLatin1(answer(QByteArray("\0m", 2), control))
        << QString::fromLatin1("\0m\n", 3) << QString::fromLatin1(control);

    QTest::newRow("invalid UTF-8")
        << answer("m", "\xC3\x28\xFF") << QString::fromLatin1(answer("m", "\xC3\x28\xFF"))
        << u"m\n"_s << u"\u00C3(\u00FF"_s;

    QByteArray huge(40000, 'x');
    huge += '\n' + answer("far", "away");
    huge += QByteArray(65507 - huge.size(), 'y');
    QTest::newRow("65507 bytes, keys beyond 32767")
        << huge << QString::fromLatin1(huge) << u"far\n"_s
        << u"away"_s + QString(65507 - 40001 - answer("far", "away").size(), u'y');

    QTest::newRow("keys in capitals")
        << QByteArray("MAC-ADDRESS: m\nsw-version: 1\nserial-number: 2\ndisplay: 3\n"
                      "description: d")
        << u"MAC-ADDRESS: m\nsw-version: 1\nserial-number: 2\ndisplay: 3\ndescription: d"_s
        << QString() << QString();
    QTest::newRow("keys repeated")
        << QByteArray("mac-address: a\nmac-address: b\nsw-version: 1\nsw-version: 2\n"
                      "serial-number: 3\ndisplay: 4\ndescription: d\ndescription: e")
        << u"mac-address: a\nmac-address: b\nsw-version: 1\nsw-version: 2\n"
           u"serial-number: 3\ndisplay: 4\ndescription: d\ndescription: e"_s
        << u"a\nmac-address: b\n"_s << u"d\ndescription: e"_s;
    QTest::newRow("keys out of order")
        << QByteArray("display: 4\nmac-address: a\nsw-version: 1\nserial-number: 3\n"
                      "description: d")
        << u"display: 4\nmac-address: a\nsw-version: 1\nserial-number: 3\ndescription: d"_s
        << QString() << QString();
}

void HostileDatagramsTest::datagram()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    QFETCH(QString, mac);
    QFETCH(QString, description);

    Scanner s;
    s.open();
    QAbstractItemModelTester tester(&s.table(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(s.devices.send(0, payload));
    QTRY_COMPARE(s.window->Text1->toPlainText().size(), text.size());
    QCOMPARE(s.window->Text1->toPlainText(), text);
    QCOMPARE(s.table().CellText(1, DeviceTable::MacAddress), mac);
    QCOMPARE(s.table().CellText(1, DeviceTable::Description), description);
    QCOMPARE(s.caption(), mac.isEmpty() ? u"0 device found"_s : u" 1 device found"_s);
    // Labels never read markup.
    QCOMPARE(s.window->tFoundDevice->textFormat(), Qt::PlainText);
}

void HostileDatagramsTest::moreAnswersThanRows()
{
    // A burst of more answers than the table has rows: row 32767 is filled, every later answer
    // is ignored, nothing is overwritten, and the caption stays right. The simulator takes
    // the devices' side of the network here, pacing its burst: this is about the table's
    // limit, not about speed.
    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(
        qEnvironmentVariable("VANTREL_TOOLS_DIR") + u"/vantrel-device-sim"_s,
        {u"--burst"_s, u"32800"_s, u"--burst-pause-us"_s, u"300"_s, u"--requests"_s, u"1"_s});
    QVERIFY(simulator.waitForReadyRead(10000));
    QVERIFY(simulator.readLine().startsWith("listening on"));
    UDPServe window;
    window.show(); // the request goes out at load
    QTRY_COMPARE_WITH_TIMEOUT(simulator.state(), QProcess::NotRunning, 60000);
    QCOMPARE(simulator.exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(
        window.deviceTable()->CellText(DeviceTable::MaxDataRows, DeviceTable::Number), u"32767"_s,
        60000);
    const QString lastDescription
        = window.deviceTable()->CellText(DeviceTable::MaxDataRows, DeviceTable::Description);
    QTest::qWait(500); // the answers beyond the table's rows
    QCOMPARE(window.deviceTable()->RowCount(), DeviceTable::MaxDataRows + 1);
    QCOMPARE(window.deviceTable()->CellText(DeviceTable::MaxDataRows, DeviceTable::Description),
             lastDescription);
    QCOMPARE(lastDescription, u"Simulated device 32767"_s);
    QCOMPARE(window.tFoundDevice->text(), u" 32767 device found"_s);
    QVERIFY(window.Text1->toPlainText().endsWith(u"Simulated device 32800"_s));
}

QTEST_MAIN(HostileDatagramsTest)
#include "tst_hostiledatagrams.moc"
