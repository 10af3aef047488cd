#include "discovery/common/ports.h"
#include "discovery/endpoint/udpendpoint.h"
#include "support/pacedsender.h"
#include "support/privatenetwork.h"
#include "support/scanreport.h"
#include "support/simulator.h"
#include "support/trycompare.h"
#include "support/udpcounters.h"
#include "table/devicetable.h"
#include "window/picturebutton.h"
#include "window/udpserve.h"

#include <QLabel>
#include <QUdpSocket>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The scanner's window, loaded and shown; the simulator takes the devices' side.
struct ScannerWindow
{
    ScannerWindow() { window->show(); }
    DeviceTable &table() const { return *window->deviceTable(); }
    QString caption() const { return window->tFoundDevice->text(); }

    const std::unique_ptr<UDPServe> window = std::make_unique<UDPServe>();
};

} // namespace

// Answers the system drops at the scanner's socket are never lost silently: the window says how
// many, until the next rescan.
class LostAnswersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void overflowIsShownWithTheSystemsCount();
    void burstWithoutLossShowsNothing();
    void broadcastFloodCountedOnce();
};

void LostAnswersTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void LostAnswersTest::overflowIsShownWithTheSystemsCount()
{
    constexpr int Sent = 400;
    ScannerWindow s;
    // Started after the load's request: it answers the rescan's alone.
    Simulator simulator;
    QVERIFY(simulator.start({u"--burst"_s, QString::number(Sent), u"--burst-size"_s, u"65507"_s,
                             u"--requests"_s, u"1"_s}));

    // A small receive buffer, and the window's thread busy until the last of the largest
    // answers has gone out: the reader takes in what it may hold, the socket a few more, and
    // the system drops the rest.
    const qint64 droppedBefore = receiveBufferErrors();
    s.window->UDPPeerA->setRequestedReceiveBufferSize(65536);
    s.window->Rescan();
    QVERIFY(!s.window->tLostAnswers->isVisible());
    QVERIFY(simulator.process().waitForFinished(60000));
    QCOMPARE(simulator.process().exitCode(), 0);

    // Every answer that was taken in is handled, and every drop the system counted is told.
    const auto rowsAndLostAddUp = [&] {
        const qint64 lost = s.window->UDPPeerA->lostCount();
        return lost > 0 && lost == receiveBufferErrors() - droppedBefore
            && s.caption() == u" %1 device found"_s.arg(Sent - lost);
    };
    QVERIFY2(waitThroughEventLoop(rowsAndLostAddUp, 30000),
             qPrintable(u"Caption %1. "_s.arg(s.caption()) + scanReport(*s.window, Sent)
                        + u" Dropped before the scan: %1."_s.arg(droppedBefore)));
    QVERIFY(s.window->tLostAnswers->isVisible());
    const qint64 lost = s.window->UDPPeerA->lostCount();
    QCOMPARE(s.window->tLostAnswers->text(),
             u"%1 answers were lost: the system's receive buffer overflowed. See "
             u"TROUBLESHOOTING in vantrel-scanner(1)."_s.arg(lost));
    // Every answer taken in has its row.
    int filled = 0;
    while (filled < s.table().rowCountWithHeader() - 1
           && !s.table().cellText(filled + 1, DeviceTable::MacAddress).isEmpty())
        ++filled;
    QCOMPARE(filled, Sent - lost);
    QCOMPARE(s.caption(), u" %1 device found"_s.arg(Sent - lost));

    // The count belongs to the scan: the next one starts without it.
    s.window->cmdRefresh->click();
    QVERIFY(!s.window->tLostAnswers->isVisible());
    QVERIFY(s.window->tLostAnswers->text().isEmpty());
}

void LostAnswersTest::burstWithoutLossShowsNothing()
{
    // Paced by the scanner's socket, so that the system drops none, on any machine.
    constexpr int Count = 5000;
    ScannerWindow s;
    const PacedSender burst(burstAnswers(Count, 0, s.window->UDPPeerA->receiveBufferSize()));
    TRY_COMPARE_TELLING(s.caption(), u" %1 device found"_s.arg(Count), 60000,
                        scanReport(*s.window, Count) + u" Sent: %1."_s.arg(burst.sent()));
    QCOMPARE(s.window->UDPPeerA->lostCount(), 0);
    QVERIFY(!s.window->tLostAnswers->isVisible());
}

void LostAnswersTest::broadcastFloodCountedOnce()
{
    // Every socket of the group receives a copy of each broadcast, and each full one counts the
    // copy it dropped; the count tells each lost broadcast once. A flood of them while this
    // thread is busy: the reader takes in what it may hold, the sockets some more, and the
    // system drops the rest. Each broadcast then either arrived or is counted lost: never both,
    // never more than were sent.
    UDPEndpoint endpoint;
    qint64 arrivals = 0;
    QObject::connect(&endpoint, &UDPEndpoint::DatagramArrived, &endpoint, [&] { ++arrivals; });
    endpoint.SetRemoteHost(u"255.255.255.255"_s);
    endpoint.SetRemotePort(Discovery::DevicePort);
    endpoint.SetLocalPort(Discovery::ScannerPort);
    endpoint.setRequestedReceiveBufferSize(65536);
    QVERIFY(endpoint.BindLocalPort(Discovery::ScannerPort).ok());
    QVERIFY(endpoint.socketCount() > 1);

    QUdpSocket device;
    QVERIFY(device.bind(PrivateNetwork::deviceAddress(0), 0));
    // Far more than the reader holds and the sockets queue together.
    const QByteArray payload(1400, 'b');
    constexpr int Sent = 20000;
    const qint64 droppedBefore = receiveBufferErrors();
    for (int i = 0; i < Sent; ++i)
        QCOMPARE(device.writeDatagram(payload, QHostAddress::Broadcast, Discovery::ScannerPort),
                 payload.size());

    const auto report = [&] {
        return u"Sent %1 broadcasts; %2 arrived, %3 counted lost; the system counted %4 copies "
               "dropped over the group's sockets."_s.arg(Sent)
                   .arg(arrivals)
                   .arg(endpoint.lostCount())
                   .arg(receiveBufferErrors() - droppedBefore);
    };
    QVERIFY2(waitThroughEventLoop([&] { return arrivals + endpoint.lostCount() >= Sent; }, 60000),
             qPrintable(report()));
    // Nothing more is counted once all is in.
    QVERIFY2(!waitThroughEventLoop([&] { return arrivals + endpoint.lostCount() > Sent; }, 200),
             qPrintable(report()));
    QVERIFY2(endpoint.lostCount() > 0, qPrintable(report()));
    QCOMPARE(arrivals + endpoint.lostCount(), qint64(Sent));
    qInfo("%s", qPrintable(report()));
}

QTEST_MAIN(LostAnswersTest)
#include "tst_lostanswers.moc"
