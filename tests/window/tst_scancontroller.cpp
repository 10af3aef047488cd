/*
 * Exercises the scan window from outside: each test opens a fresh Scanner, whose device side
 * receives the window's requests and sends datagrams back as if from several hosts. A press of
 * cmdRefresh sends a request; an answer travels back into the table, the caption and the reply
 * pane, and the tests compare all of these. Datagrams arrive through the event loop, so a test
 * must wait with QTRY_COMPARE or awaitRequests before it looks at results. The last test takes the
 * scanner's port away to see how a rescan fails and recovers.
 */
#include "discovery/endpoint/udpendpoint.h"
#include "discovery/reply/echomessages.h"
#include "support/scannerfixture.h"
#include "table/devicetable.h"
#include "window/picturebutton.h"
#include "window/udpserve.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A device answer on one line, so that its values carry no line breaks.
QByteArray answer(const QByteArray &mac, const QByteArray &description = "Test device")
{
    // No separator is added after the MAC, so a value ends where the next key begins: answer("m")
    // starts "mac-address: msw-version:" and still has to give the cell "m". The serial number
    // runs into "display:" in the same way.
    return "mac-address: " + mac
        + "sw-version: 1.2.3 serial-number: 123456789012display: 1 "
          "description: "
        + description;
}

} // namespace

class ScanControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadSendsOneRequest();
    void eachPressSendsOneRequest();
    void answersFillRows();
    void replyStep_data();
    void replyStep();
    void rescanKeepsCaptionUntilNextDatagram();
    void lateAnswerIsPlaced();
    void portHeldByAnotherProgram();
};

void ScanControllerTest::initTestCase()
{
    // Qt Test calls this before the first test, so a failure or skip here keeps the tests below
    // from running.
    REQUIRE_PRIVATE_NETWORK();
}

void ScanControllerTest::loadSendsOneRequest()
{
    Scanner s;
    s.open();
    // Row 0 is the header row, and its captions are compared with their trailing padding; devices
    // start at row 1.
    QCOMPARE(s.table().cellText(0, DeviceTable::IpAddress), u"IP Address          "_s);
    const QList<QNetworkDatagram> requests = s.devices.awaitRequests(1);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].data(), QByteArray("hip/1.0\nrequest: echo"));
    // The request leaves from the scanner's own port, the one the last test occupies to make a
    // rescan fail.
    QCOMPARE(requests[0].senderPort(), Discovery::ScannerPort);
    QCOMPARE(s.window->Text2->text(), EchoRequest());
    // The caption for no devices has no leading space, while a caption that counts devices has
    // one, as in " 3 device found".
    QCOMPARE(s.caption(), u"0 device found"_s);
    // Until a first datagram comes, the pane shows its own name. The replyStep rows rely on this
    // to notice a change.
    QCOMPARE(s.window->Text1->toPlainText(), u"Text1"_s);
    QVERIFY(!s.window->failureDialog());
}

void ScanControllerTest::eachPressSendsOneRequest()
{
    Scanner s;
    s.open();
    s.window->cmdRefresh->click();
    s.window->cmdRefresh->click();
    // Opening the window sends one request and the two presses one each, which makes three.
    const QList<QNetworkDatagram> requests = s.devices.awaitRequests(3);
    QCOMPARE(requests.size(), 3);
    for (const QNetworkDatagram &request : requests)
        QCOMPARE(request.data(), QByteArray("hip/1.0\nrequest: echo"));
    QCOMPARE(s.window->Text2->text(), EchoRequest());
}

void ScanControllerTest::answersFillRows()
{
    Scanner s;
    s.open();
    QVERIFY(s.devices.send(0, answer("00:1A:2B:3C:4D:5E ")));
    QVERIFY(s.devices.send(1, answer("00:1A:2B:3C:4D:5F ")));
    QVERIFY(s.devices.send(1, answer("00:1A:2B:3C:4D:5F ", "again")));
    // The header and three answers make 4. The repeated answer from host 1 gets a row of its own
    // although its address and MAC are already listed.
    QTRY_COMPARE(s.table().rowCountWithHeader(), 4);
    QCOMPARE(s.table().cellText(1, DeviceTable::IpAddress), u"10.88.0.2"_s);
    QCOMPARE(s.table().cellText(2, DeviceTable::IpAddress), u"10.88.0.3"_s);
    QCOMPARE(s.table().cellText(3, DeviceTable::Number), u"3"_s);
    // The twelve digits 123456789012 are shown in groups of four.
    QCOMPARE(s.table().cellText(3, DeviceTable::SerialNumber), u"1234-5678-9012"_s);
    QCOMPARE(s.caption(), u" 3 device found"_s);
    // The pane holds the latest datagram alone, not a log of all three.
    QCOMPARE(s.window->Text1->toPlainText(),
             QString::fromLatin1(answer("00:1A:2B:3C:4D:5F ", "again")));
}

void ScanControllerTest::replyStep_data()
{
    // One datagram into a fresh window: what the reply pane holds, and what row 1 holds.
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text"); // the reply pane
    QTest::addColumn<QString>("mac"); // row 1's MAC cell; empty: nothing placed
    QTest::addColumn<QString>("description"); // row 1's description cell

    const QByteArray lines = "mac-address: 00:1A:2B:3C:4D:5E\nsw-version: 1.2.3\n"
                             "serial-number: A1B2C3\ndisplay: 1\ndescription: Test device";
    // The line break before "sw-version" belongs to the MAC value, so the expected cell ends in
    // "\n". The description is the last key and runs to the end of the datagram.
    QTest::newRow("device answer")
        << lines << QString::fromLatin1(lines) << u"00:1A:2B:3C:4D:5E\n"_s << u"Test device"_s;

    // Datagrams that place nothing still set the caption and the reply pane.
    const std::pair<const char *, QByteArray> placeNothing[] = {
        {"no device answer", "hello"},
        {"empty datagram", {}},
        {"empty MAC address", answer("")},
        {"cannot be cut", "mac-address: m\ndescription: d"},
        {"the request itself", "hip/1.0\nrequest: echo"},
    };
    // The expected MAC is empty, which replyStep takes to mean that row 1 stays blank and the
    // caption counts no device.
    for (const auto &[name, payload] : placeNothing)
        QTest::newRow(name) << payload << QString::fromLatin1(payload) << QString() << QString();

    // Datagrams nobody should send: each shows as the literal text it is.
    const QByteArray markup = "<b>bold</b> <img src=\"x.png\"> <a href=\"http://x\">link</a>";
    QTest::newRow("markup") << answer("m", markup) << QString::fromLatin1(answer("m", markup))
                            << u"m"_s << QString::fromLatin1(markup);

    // The length is given because the text holds a zero byte: counting up to the first zero would
    // keep just "d" of these 9 bytes.
    const QByteArray control("d\0\x01\x1b[31m\x7f", 9);
    // A zero byte in front would make the MAC look empty to code that stops at zeros, and then no
    // row would be placed.
    const QByteArray zeroMac("\0m", 2);
    QTest::newRow("control characters and zero bytes")
        << answer(zeroMac, control) << QString::fromLatin1(answer(zeroMac, control))
        << QString::fromLatin1(zeroMac) << QString::fromLatin1(control);

    // Bytes are read as Latin-1, one character each, so C3 28 FF becomes three characters and
    // nothing is replaced or dropped.
    QTest::newRow("invalid UTF-8")
        << answer("m", "\xC3\x28\xFF") << QString::fromLatin1(answer("m", "\xC3\x28\xFF")) << u"m"_s
        << u"\u00C3(\u00FF"_s;

    // The keys start at offset 40001, past the range of a signed 16-bit position. The text so far
    // is 40000 + 1 + 89 = 40090 bytes, so 25417 bytes of "y" fill it up to 65507, the largest UDP
    // payload over IPv4. They extend the description, whose cell is cut and ends in an ellipsis.
    QByteArray huge(40000, 'x');
    huge += '\n' + answer("far", "away");
    const qsizetype tail = 65507 - huge.size();
    huge += QByteArray(tail, 'y');
    // The pane holds the whole datagram; the cell its first 1024 characters.
    QTest::newRow("65507 bytes, keys beyond 32767")
        << huge << QString::fromLatin1(huge) << u"far"_s
        << (u"away"_s + QString(tail, u'y')).first(DeviceTable::MaxCellLength) + u'\u2026';
}

void ScanControllerTest::replyStep()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    QFETCH(QString, mac);
    QFETCH(QString, description);

    Scanner s;
    s.open();
    // Attached before the datagram is sent, so that the model's signals and indexes are checked
    // while the row is being filled.
    QAbstractItemModelTester tester(&s.table(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(s.devices.send(0, payload));
    // Only the pane is waited for. The table and the caption are compared straight afterwards, so
    // they must be up to date once the pane shows the text.
    QTRY_COMPARE(s.window->Text1->toPlainText(), text);
    QCOMPARE(s.table().cellText(1, DeviceTable::MacAddress), mac);
    QCOMPARE(s.table().cellText(1, DeviceTable::Description), description);
    QCOMPARE(s.caption(), mac.isEmpty() ? u"0 device found"_s : u" 1 device found"_s);
}

void ScanControllerTest::rescanKeepsCaptionUntilNextDatagram()
{
    Scanner s;
    s.open();
    QVERIFY(s.devices.send(0, answer("a")));
    QVERIFY(s.devices.send(1, answer("b")));
    QTRY_COMPARE(s.caption(), u" 2 device found"_s);
    s.window->cmdRefresh->click();
    // No event loop runs between the click and this line, so the rescan has to empty the rows
    // within the click itself.
    QCOMPARE(s.table().cellText(1, DeviceTable::MacAddress), QString());
    // Gives a delayed caption change time to show itself; a comparison right after the click could
    // miss it.
    QTest::qWait(50);
    QCOMPARE(s.caption(), u" 2 device found"_s);
    QVERIFY(s.devices.send(2, answer("c")));
    QTRY_COMPARE(s.table().cellText(1, DeviceTable::MacAddress), u"c"_s);
    QCOMPARE(s.table().cellText(1, DeviceTable::IpAddress), u"10.88.0.4"_s);
    // The number does not start again from 1: only "c" has answered since the rescan, and 2 is
    // still expected.
    QCOMPARE(s.caption(), u" 2 device found"_s);
}

void ScanControllerTest::lateAnswerIsPlaced()
{
    // Two presses in quick succession; an answer to the first that comes after the second
    // is placed like any other.
    Scanner s;
    s.open();
    s.window->cmdRefresh->click();
    s.window->cmdRefresh->click();
    // Waiting for all three requests ensures that both presses have been sent before the answer
    // is, which is what makes it late.
    QCOMPARE(s.devices.awaitRequests(3).size(), 3);
    QVERIFY(s.devices.send(0, answer("late")));
    QTRY_COMPARE(s.table().cellText(1, DeviceTable::MacAddress), u"late"_s);
}

void ScanControllerTest::portHeldByAnotherProgram()
{
    Scanner s;
    s.open();
    QVERIFY(s.devices.send(0, answer("kept")));
    QTRY_COMPARE(s.table().rowCountWithHeader(), 2);
    // The number of requests so far is the baseline for showing that a failed rescan sends
    // nothing.
    const int requestsBefore = int(s.devices.awaitRequests(1).size());
    // A successful scan writes the request into this field, so a marker that survives shows that
    // the failed one left it alone.
    s.window->Text2->setText(u"marker"_s);

    // Another program takes the port between two rescans.
    s.window->UDPPeerA->CloseEndpoint();
    QUdpSocket other;
    // This bind needs the window's socket to be closed first, and it makes the window's next
    // attempt to open the port fail.
    QVERIFY(other.bind(QHostAddress::AnyIPv4, Discovery::ScannerPort));
    s.window->cmdRefresh->click();

    QMessageBox *dialog = s.window->failureDialog();
    QVERIFY(dialog);
    // The dialog exists as soon as the click returns, but it may become visible only after events
    // are processed.
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY2(dialog->informativeText().contains(u"1010"_s), qPrintable(dialog->informativeText()));
    // A failed rescan must leave the old results in place: the rows are emptied only when the scan
    // can go ahead.
    QCOMPARE(s.table().cellText(1, DeviceTable::MacAddress), u"kept"_s);
    QCOMPARE(s.devices.requests().size(), requestsBefore);
    QCOMPARE(s.window->Text2->text(), u"marker"_s);

    // A repeated failure updates the open warning instead of stacking another.
    s.window->cmdRefresh->click();
    QCOMPARE(s.window->failureDialog(), dialog);
    QCOMPARE(s.window->findChildren<QMessageBox *>().size(), 1);

    // Once the port is free, Refresh scans again.
    other.close();
    s.window->cmdRefresh->click();
    // Three presses have been made since the baseline, yet just one more request is expected,
    // because the two failed presses sent none.
    QCOMPARE(s.devices.awaitRequests(requestsBefore + 1).size(), requestsBefore + 1);
    QCOMPARE(s.window->Text2->text(), EchoRequest());
    QCOMPARE(s.table().cellText(1, DeviceTable::MacAddress), QString());
}

// Creates the application object that widgets need. The .moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ScanControllerTest)
#include "tst_scancontroller.moc"
