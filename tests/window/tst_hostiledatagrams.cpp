#include "devicetable.h"
#include "endpoint/udpendpoint.h"
#include "flood.h"
#include "picturebutton.h"
#include "scannerfixture.h"
#include "simulator.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace Qt::StringLiterals;

// More datagrams than the table can take, and datagrams nobody should send in numbers.
class HostileDatagramsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void moreAnswersThanRows();
    void largestAnswers();
    void closingDuringFlood_data();
    void closingDuringFlood();
};

void HostileDatagramsTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void HostileDatagramsTest::moreAnswersThanRows()
{
    // A burst of more answers than the table has rows: row 32767 is filled, every later answer
    // is ignored, nothing is overwritten, and the caption stays right. The simulator takes
    // the devices' side of the network here, pacing its burst: this is about the table's
    // limit, not about speed.
    Simulator simulator;
    QVERIFY(simulator.start(
        {u"--burst"_s, u"32800"_s, u"--burst-pause-us"_s, u"300"_s, u"--requests"_s, u"1"_s}));
    UDPServe window;
    window.show(); // the request goes out at load
    QTRY_COMPARE_WITH_TIMEOUT(simulator.process().state(), QProcess::NotRunning, 60000);
    QCOMPARE(simulator.process().exitCode(), 0);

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

void HostileDatagramsTest::largestAnswers()
{
    // Answers of the largest size, paced so that none is lost: each has its row, its cells cut
    // to what a cell keeps, and the whole length in the tooltip.
    constexpr int Count = 300;
    UDPServe window;
    window.show();
    Simulator simulator;
    QVERIFY(simulator.start({u"--burst"_s, QString::number(Count), u"--burst-size"_s, u"65507"_s,
                             u"--burst-pause-us"_s, u"20000"_s, u"--requests"_s, u"1"_s}));
    window.Rescan();
    QTRY_COMPARE_WITH_TIMEOUT(window.tFoundDevice->text(), u" %1 device found"_s.arg(Count), 20000);
    const DeviceTable &table = *window.deviceTable();
    for (int row = 1; row <= Count; ++row) {
        const QString description = table.CellText(row, DeviceTable::Description);
        QVERIFY(description.startsWith(u"Simulated device "_s));
        QCOMPARE(description.size(), DeviceTable::MaxCellLength + 1);
        QVERIFY(description.endsWith(u'\u2026'));
        QVERIFY(!table.CellText(row, DeviceTable::MacAddress).isEmpty());
    }
    // The whole description: the answer less its keys and the other values.
    const QString last = window.Text1->toPlainText();
    QCOMPARE(last.size(), 65507);
    const qsizetype length = last.size() - last.indexOf(u"description: "_s) - 13;
    QCOMPARE(table.ValueLength(Count, DeviceTable::Description), length);
    QCOMPARE(table.index(Count - 1, DeviceTable::Description).data(Qt::ToolTipRole).toString(),
             u"%1 characters in all; the cell keeps the first 1024."_s.arg(length));
}

void HostileDatagramsTest::closingDuringFlood_data()
{
    QTest::addColumn<bool>("wholeWindow"); // the window closed, or a rescan's close alone
    QTest::newRow("rescan") << false;
    QTest::newRow("window") << true;
}

void HostileDatagramsTest::closingDuringFlood()
{
    // A flood of the largest answers that does not stop while the endpoint closes: the close
    // ends, and the port is free for the next socket.
    QFETCH(bool, wholeWindow);
    auto window = std::make_unique<UDPServe>();
    window->show();
    QByteArray answer = "mac-address: 02:56:54:00:00:01\nsw-version: 1.0\nserial-number: 1\n"
                        "display: 1\ndescription: Flood ";
    answer += QByteArray(65507 - answer.size(), 'x');
    const Flood flood("10.88.0.2", answer);
    QVERIFY(flood.isFlooding());
    QTRY_VERIFY_WITH_TIMEOUT(window->deviceTable()->RowCount() > 500, 20000);

    QElapsedTimer closing;
    closing.start();
    if (wholeWindow) {
        window->close();
        window.reset();
    } else {
        window->UDPPeerA->CloseEndpoint();
    }
    // Not a measurement (make bench has those): a close that waits for the flood to end
    // would take many seconds.
    QVERIFY2(closing.elapsed() < 2000, qPrintable(u"%1 ms"_s.arg(closing.elapsed())));
    QVERIFY(flood.sent() > 0);
    QUdpSocket next;
    QVERIFY(next.bind(QHostAddress::AnyIPv4, 1010, QAbstractSocket::DontShareAddress));
}

QTEST_MAIN(HostileDatagramsTest)
#include "tst_hostiledatagrams.moc"
