#include "devicetable.h"
#include "echomessages.h"
#include "picturebutton.h"
#include "scannerfixture.h"
#include "udpendpoint.h"
#include "udpserve.h"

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
    void datagrams_data();
    void datagrams();
    void rescanKeepsCaptionUntilNextDatagram();
    void lateAnswerIsPlaced();
    void portHeldByAnotherProgram();
};

void ScanControllerTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void ScanControllerTest::loadSendsOneRequest()
{
    Scanner s;
    s.open();
    QCOMPARE(s.table().CellText(0, DeviceTable::IpAddress), u"IP Address          "_s);
    const QList<QNetworkDatagram> requests = s.devices.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].data(), QByteArray("hip/1.0\nrequest: echo"));
    QCOMPARE(requests[0].senderPort(), 1010);
    QCOMPARE(s.window->Text2->text(), EchoRequest());
    QCOMPARE(s.caption(), u"0 device found"_s);
    QCOMPARE(s.window->Text1->toPlainText(), u"Text1"_s);
    QVERIFY(!s.window->failureDialog());
}

void ScanControllerTest::eachPressSendsOneRequest()
{
    Scanner s;
    s.open();
    s.window->cmdRefresh->click();
    s.window->cmdRefresh->click();
    const QList<QNetworkDatagram> requests = s.devices.requests();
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
    QTRY_COMPARE(s.table().RowCount(), 4);
    QCOMPARE(s.table().CellText(1, DeviceTable::IpAddress), u"10.88.0.2"_s);
    QCOMPARE(s.table().CellText(2, DeviceTable::IpAddress), u"10.88.0.3"_s);
    QCOMPARE(s.table().CellText(3, DeviceTable::Number), u"3"_s);
    QCOMPARE(s.table().CellText(3, DeviceTable::SerialNumber), u"1234-5678-9012"_s);
    QCOMPARE(s.caption(), u" 3 device found"_s);
    QCOMPARE(s.window->Text1->toPlainText(),
             QString::fromLatin1(answer("00:1A:2B:3C:4D:5F ", "again")));
}

void ScanControllerTest::datagrams_data()
{
    // Datagrams that place nothing still set the caption and the reply pane.
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("no device answer") << QByteArray("hello");
    QTest::newRow("empty datagram") << QByteArray();
    QTest::newRow("empty MAC address") << answer("");
    QTest::newRow("cannot be cut") << QByteArray("mac-address: m\ndescription: d");
    QTest::newRow("the request itself") << QByteArray("hip/1.0\nrequest: echo");
    QTest::newRow("markup stays text")
        << QByteArray("<b>bold</b> <img src=x> <a href=\"http://x\">link</a>");
}

void ScanControllerTest::datagrams()
{
    QFETCH(QByteArray, payload);
    Scanner s;
    s.open();
    QVERIFY(s.devices.send(0, answer("first")));
    QTRY_COMPARE(s.caption(), u" 1 device found"_s);
    s.window->cmdRefresh->click(); // the caption keeps its count; the table empties
    QVERIFY(s.devices.send(0, payload));
    QTRY_COMPARE(s.window->Text1->toPlainText(), QString::fromLatin1(payload));
    QCOMPARE(s.table().RowCount(), 2);
    QCOMPARE(s.table().CellText(1, DeviceTable::MacAddress), QString());
    QCOMPARE(s.caption(), u" 1 device found"_s);
}

void ScanControllerTest::rescanKeepsCaptionUntilNextDatagram()
{
    Scanner s;
    s.open();
    QVERIFY(s.devices.send(0, answer("a")));
    QVERIFY(s.devices.send(1, answer("b")));
    QTRY_COMPARE(s.caption(), u" 2 device found"_s);
    s.window->cmdRefresh->click();
    QCOMPARE(s.table().CellText(1, DeviceTable::MacAddress), QString());
    QTest::qWait(50);
    QCOMPARE(s.caption(), u" 2 device found"_s);
    QVERIFY(s.devices.send(2, answer("c")));
    QTRY_COMPARE(s.table().CellText(1, DeviceTable::MacAddress), u"c"_s);
    QCOMPARE(s.table().CellText(1, DeviceTable::IpAddress), u"10.88.0.4"_s);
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
    QCOMPARE(s.devices.requests().size(), 3);
    QVERIFY(s.devices.send(0, answer("late")));
    QTRY_COMPARE(s.table().CellText(1, DeviceTable::MacAddress), u"late"_s);
}

void ScanControllerTest::portHeldByAnotherProgram()
{
    Scanner s;
    s.open();
    QVERIFY(s.devices.send(0, answer("kept")));
    QTRY_COMPARE(s.table().RowCount(), 2);
    const int requestsBefore = int(s.devices.requests().size());
    s.window->Text2->setText(u"marker"_s);

    // Another program takes the port between two rescans.
    s.window->UDPPeerA->CloseEndpoint();
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress::AnyIPv4, 1010));
    s.window->cmdRefresh->click();

    QMessageBox *dialog = s.window->failureDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY2(dialog->informativeText().contains(u"1010"_s), qPrintable(dialog->informativeText()));
    QCOMPARE(s.table().CellText(1, DeviceTable::MacAddress), u"kept"_s);
    QCOMPARE(s.devices.requests().size(), requestsBefore);
    QCOMPARE(s.window->Text2->text(), u"marker"_s);

    // A repeated failure updates the open warning instead of stacking another.
    s.window->cmdRefresh->click();
    QCOMPARE(s.window->failureDialog(), dialog);
    QCOMPARE(s.window->findChildren<QMessageBox *>().size(), 1);

    // Once the port is free, Refresh scans again.
    other.close();
    s.window->cmdRefresh->click();
    QCOMPARE(s.devices.requests().size(), requestsBefore + 1);
    QCOMPARE(s.window->Text2->text(), EchoRequest());
    QCOMPARE(s.table().CellText(1, DeviceTable::MacAddress), QString());
}

QTEST_MAIN(ScanControllerTest)
#include "tst_scancontroller.moc"
