#include "discovery/common/ports.h"
#include "discovery/endpoint/datagrambatch.h"
#include "discovery/endpoint/datagramreader.h"
#include "discovery/endpoint/udpendpoint.h"
#include "support/flood.h"
#include "support/pacedsender.h"
#include "support/privatenetwork.h"
#include "support/scanreport.h"
#include "support/simulator.h"
#include "support/trycompare.h"
#include "support/udpcounters.h"
#include "table/devicetable.h"
#include "window/picturebutton.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QUdpSocket>

#include <chrono>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// More datagrams than the table can take, and datagrams nobody should send in numbers.
class HostileDatagramsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void moreAnswersThanRows();
    void largestAnswers();
    void randomDatagrams();
    void closingDuringFlood_data();
    void closingDuringFlood();
    void emptyDatagramsWhileBusy();
};

void HostileDatagramsTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void HostileDatagramsTest::moreAnswersThanRows()
{
    // A burst of more answers than the table has rows: row 32767 is filled, every later answer
    // is ignored, nothing is overwritten, and the caption stays right. The burst is paced by
    // the scanner's socket, so that none is lost: this is about the table's limit, not about
    // speed.
    constexpr int Count = 32800;
    UDPServe window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const PacedSender burst(burstAnswers(Count, 0, window.UDPPeerA->receiveBufferSize()));
    QVERIFY(burst.isSending());

    // The last answer is shown once it, and so every answer before it, has been handled.
    TRY_COMPARE_TELLING(
        window.Text1->toPlainText(), QString::fromLatin1(burstAnswerText(Count)), 60000,
        scanReport(window, DeviceTable::MaxDataRows) + u" Answers sent: %1."_s.arg(burst.sent()));
    QCOMPARE(window.deviceTable()->rowCountWithHeader(), DeviceTable::MaxDataRows + 1);
    QCOMPARE(window.deviceTable()->cellText(DeviceTable::MaxDataRows, DeviceTable::Number),
             u"32767"_s);
    QCOMPARE(window.deviceTable()->cellText(DeviceTable::MaxDataRows, DeviceTable::Description),
             u"Simulated device 32767"_s);
    QCOMPARE(window.tFoundDevice->text(), u" 32767 device found"_s);
}

void HostileDatagramsTest::largestAnswers()
{
    // Answers of the largest size, far more than the reader may hold, paced by the scanner's
    // socket so that none is lost: each has its row, its cells cut to what a cell keeps, and
    // the whole length in the tooltip. A reader that stalls, at its limit or asleep in a pause
    // of the burst, holds the rest of the burst back.
    constexpr int Count = 300;
    UDPServe window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PacedSender::Settings answers
        = burstAnswers(Count, MaximumDatagramSize, window.UDPPeerA->receiveBufferSize());
    answers.pause = 20ms;
    const PacedSender burst(answers);
    QVERIFY(burst.isSending());
    // The window's thread busy while the burst comes: a reader thread takes in what it may
    // hold and leaves the rest in the socket until the window has handled some; the portable
    // reader, on the window's thread, takes in nothing meanwhile. What a reader holds counts
    // its batches' room, so it stops short of the limit's worth of answers: half of that is
    // sure to come first.
#ifdef VANTREL_PORTABLE_ENDPOINT
    constexpr int TakenWhileBusy = 0;
#else
    constexpr int TakenWhileBusy = int(DatagramReader::HeldBytesLimit / MaximumDatagramSize / 2);
#endif
    burst.blockUntilHeldBack(TakenWhileBusy, 30s);
    TRY_COMPARE_TELLING(window.tFoundDevice->text(), u" %1 device found"_s.arg(Count), 60000,
                        scanReport(window, Count) + u" Answers sent: %1."_s.arg(burst.sent()));
    const DeviceTable &table = *window.deviceTable();
    for (int row = 1; row <= Count; ++row) {
        const QString description = table.cellText(row, DeviceTable::Description);
        QVERIFY(description.startsWith(u"Simulated device "_s));
        QCOMPARE(description.size(), DeviceTable::MaxCellLength + 1);
        QVERIFY(description.endsWith(u'\u2026'));
        QVERIFY(!table.cellText(row, DeviceTable::MacAddress).isEmpty());
    }
    // The whole description: the answer less its keys and the other values.
    const QString last = window.Text1->toPlainText();
    QCOMPARE(last.size(), MaximumDatagramSize);
    const qsizetype length = last.size() - last.indexOf(u"description: "_s) - 13;
    QCOMPARE(table.valueLength(Count, DeviceTable::Description), length);
    QCOMPARE(table.index(Count - 1, DeviceTable::Description).data(Qt::ToolTipRole).toString(),
             u"%1 characters in all; the cell keeps the first 1024."_s.arg(length));
}

void HostileDatagramsTest::randomDatagrams()
{
    // Datagrams of random bytes and random sizes up to the largest, back to back: every one the
    // socket took in is raised (the others the system counts as lost), none takes a row, and
    // once the burst is over the reply pane shows the last one and the caption is current.
    Simulator simulator;
    QVERIFY(simulator.start(
        {u"--burst"_s, u"2000"_s, u"--random-payloads"_s, u"--requests"_s, u"1"_s}));
    UDPServe window;
    qsizetype raised = 0;
    QString last;
    connect(window.UDPPeerA, &UDPEndpoint::DatagramArrived, &window, [&] {
        ++raised;
        last = window.UDPPeerA->ReceiveText();
    });
    // The system's own count, which the portable endpoint cannot read.
    const qint64 droppedBefore = receiveBufferErrors();
    window.show(); // the request goes out at load
    QTRY_VERIFY_WITH_TIMEOUT(simulator.hasEnded(), 60000);
    const Simulator::Figures sent = simulator.finish(0);
    QVERIFY2(sent.error.isEmpty(), qPrintable(sent.error));
    QCOMPARE(sent.answered, 2000);

    QTRY_COMPARE_WITH_TIMEOUT(raised + receiveBufferErrors() - droppedBefore, sent.answered, 30000);
    QCOMPARE(window.deviceTable()->rowCount(), 0);
    QCOMPARE(window.tFoundDevice->text(), window.deviceTable()->CountCaption());
    // The pane holds the text as a plain text edit keeps it.
    QPlainTextEdit shown;
    shown.setPlainText(last);
    QTRY_COMPARE(window.Text1->toPlainText(), shown.toPlainText());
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
    QTRY_VERIFY_WITH_TIMEOUT(window->deviceTable()->rowCountWithHeader() > 500, 20000);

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
    QVERIFY(next.bind(QHostAddress::AnyIPv4, Discovery::ScannerPort,
                      QAbstractSocket::DontShareAddress));
}

void HostileDatagramsTest::emptyDatagramsWhileBusy()
{
    // A flood of empty datagrams while the window's thread is busy, as it is when its X server
    // has stopped. An empty datagram costs no bytes, but its slot and bookkeeping still count
    // against the reader's bound: the reader stops there and leaves the rest to the socket,
    // which drops them, instead of holding millions of datagrams.
    UDPServe window;
    window.show();
    QVERIFY(window.UDPPeerA->isBound());
    qint64 raised = 0;
    connect(window.UDPPeerA, &UDPEndpoint::DatagramArrived, this, [&raised] { ++raised; });
    const qint64 droppedBefore = receiveBufferErrors();
    // Far more than the reader may hold of them: each costs it at least its slot.
    const qint64 mostHeld
        = DatagramReader::HeldBytesLimit / qsizetype(sizeof(DatagramBatch::Datagram));
    const qint64 floodCount = 4 * mostHeld;
    qint64 sent = 0;
    {
        const Flood flood("10.88.0.2", QByteArray());
        QVERIFY(flood.isFlooding());
        // Busy: no event loop on this thread until the flood is done.
        const QDeadlineTimer liveness(120s);
        while (flood.sent() < floodCount && !liveness.hasExpired())
            std::this_thread::sleep_for(10ms);
        sent = flood.sent();
    }
    QVERIFY2(sent >= floodCount, qPrintable(u"%1 sent in 120 s"_s.arg(sent)));

    // Once the socket is empty, an answer is raised after everything held before it.
    QTRY_COMPARE_WITH_TIMEOUT(receiveQueueBytes(Discovery::ScannerPort), 0, 60000);
    DeviceSide devices;
    QVERIFY(devices.send(1,
                         "mac-address: 02:56:54:00:00:01\nsw-version: 1.0\nserial-number: 1\n"
                         "display: 1\ndescription: After the flood"));
    QTRY_COMPARE_WITH_TIMEOUT(window.deviceTable()->cellText(1, DeviceTable::Description),
                              u"After the flood"_s, 60000);
    // What was held, and what the socket held on top of it: a datagram takes far more than
    // 256 bytes of the socket's buffer.
    const qint64 socketHeld = window.UDPPeerA->receiveBufferSize() / 256;
    const qint64 dropped = receiveBufferErrors() - droppedBefore;
    qInfo("%lld empty datagrams sent, %lld raised, %lld dropped by the system", sent, raised,
          dropped);
    QVERIFY2(raised <= mostHeld + socketHeld + 1,
             qPrintable(u"%1 of %2 datagrams raised"_s.arg(raised).arg(sent)));
    // Each empty one taken is an event; the socket dropped the rest, and the window tells it
    // where the system counts for it.
    QVERIFY(raised > 1);
    QCOMPARE(window.tFoundDevice->text(), u" 1 device found"_s);
    QVERIFY(dropped > 0);
#ifndef VANTREL_PORTABLE_ENDPOINT
    QTRY_COMPARE(window.UDPPeerA->lostCount(), dropped);
    QVERIFY(window.tLostAnswers->isVisible());
#endif
}

QTEST_MAIN(HostileDatagramsTest)
#include "tst_hostiledatagrams.moc"
