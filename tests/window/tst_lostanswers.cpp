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

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QUdpSocket>

#include <memory>
#include <optional>
#include <vector>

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

// The state of the endpoint's reader thread, as the system tells it.
struct ThreadState
{
    bool sleeping = false;
    qint64 voluntarySwitches = -1;
};

std::optional<ThreadState> readerThreadState()
{
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + u"/comm"_s));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "udp-reader")
            continue;
        QFile status(tasks.filePath(task + u"/status"_s));
        if (!status.open(QIODevice::ReadOnly))
            return std::nullopt;
        ThreadState state;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("State:"))
                state.sleeping = line.contains("(sleeping)");
            else if (line.startsWith("voluntary_ctxt_switches:"))
                state.voluntarySwitches = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        return state;
    }
    return std::nullopt;
}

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
    void answersPastTheTableShownUntilRefresh();
    void broadcastFloodCountedOnce();
    void mixedFloodCountedOnce_data();
    void mixedFloodCountedOnce();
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

void LostAnswersTest::answersPastTheTableShownUntilRefresh()
{
    // More answers than the table has rows, paced by the scanner's socket so that the system
    // drops none: the window says how many the full table left out, and why, until Refresh.
    constexpr int Over = 40;
    constexpr int Count = DeviceTable::MaxDataRows + Over;
    ScannerWindow s;
    const PacedSender burst(burstAnswers(Count, 0, s.window->UDPPeerA->receiveBufferSize()));
    const QString notice
        = u"The table is full: %1 answers past its 32,767 rows were left out."_s.arg(Over);
    TRY_COMPARE_TELLING(s.window->tLostAnswers->text(), notice, 120000,
                        scanReport(*s.window, DeviceTable::MaxDataRows)
                            + u" Sent: %1; caption: %2."_s.arg(burst.sent()).arg(s.caption()));
    QVERIFY(s.window->tLostAnswers->isVisible());
    QCOMPARE(s.window->UDPPeerA->lostCount(), 0);
    QCOMPARE(s.caption(), u" 32767 device found"_s);
    QCOMPARE(s.table().answersOverTable(), qint64(Over));

    // Its cause goes with the rows that Refresh empties.
    s.window->cmdRefresh->click();
    QVERIFY(!s.window->tLostAnswers->isVisible());
    QVERIFY(s.window->tLostAnswers->text().isEmpty());
    QCOMPARE(s.table().answersOverTable(), 0);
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

void LostAnswersTest::mixedFloodCountedOnce_data()
{
    QTest::addColumn<int>("broadcastsFirst"); // into empty buffers, each copy read
    QTest::addColumn<int>("broadcastsLast"); // once every socket is full, dropped at each

    QTest::newRow("unicast alone") << 0 << 0;
    QTest::newRow("buffers full of unicast, then broadcasts dropped at every socket") << 0 << 200;
    QTest::newRow("broadcasts read at every socket, then unicast dropped at every socket")
        << 10 << 0;
}

// A flood of unicast datagrams from many ports, which the group spreads over all its sockets,
// while this thread is busy: the reader takes in what it may hold and waits for room, then every
// socket fills and drops. Broadcasts before it reach every socket and are read; broadcasts after
// it are dropped at every socket, each one copy a socket, and each is one lost datagram. The
// count tells each lost datagram once, exactly: in this network nothing else sends a broadcast.
void LostAnswersTest::mixedFloodCountedOnce()
{
    QFETCH(int, broadcastsFirst);
    QFETCH(int, broadcastsLast);
    UDPEndpoint endpoint;
    qint64 arrivals = 0;
    QObject::connect(&endpoint, &UDPEndpoint::DatagramArrived, &endpoint, [&] { ++arrivals; });
    endpoint.setRequestedReceiveBufferSize(65536);
    QVERIFY(endpoint.BindLocalPort(Discovery::ScannerPort).ok());
    const int sockets = endpoint.socketCount();
    QVERIFY(sockets > 1);

    // Few enough that every socket's buffer holds them all, and larger than the unicast
    // datagrams, so that a socket that drops those drops these too.
    const QByteArray castPayload(1400, 'b');
    QUdpSocket broadcaster;
    QVERIFY(broadcaster.bind(PrivateNetwork::deviceAddress(0), 0));
    const auto broadcast = [&](int count) {
        for (int i = 0; i < count; ++i) {
            if (broadcaster.writeDatagram(castPayload, QHostAddress::Broadcast,
                                          Discovery::ScannerPort)
                != castPayload.size())
                return false;
        }
        return true;
    };
    const qint64 droppedBefore = receiveBufferErrors();
    QVERIFY(broadcast(broadcastsFirst));
    QCOMPARE(receiveBufferErrors() - droppedBefore, 0);

    // Enough ports that each socket of the group is chosen for some in every round.
    const QByteArray payload(200, 'u');
    const QHostAddress scanner(u"10.88.0.1"_s);
    std::vector<std::unique_ptr<QUdpSocket>> senders;
    for (int i = 0; i < 32 * sockets; ++i) {
        senders.push_back(std::make_unique<QUdpSocket>());
        QVERIFY(senders.back()->bind(PrivateNetwork::deviceAddress(1 + i % 3), 0));
    }
    qint64 unicast = 0;
    const auto floodRound = [&] {
        for (const auto &sender : senders) {
            if (sender->writeDatagram(payload, scanner, Discovery::ScannerPort) != payload.size())
                return false;
            ++unicast;
        }
        return true;
    };
    // Until a whole round has found the reader waiting for room; then until every socket has
    // dropped since, and is full.
    constexpr int RoundLimit = 2000;
    int rounds = 0;
    bool waiting = false;
    while (!waiting && rounds++ < RoundLimit) {
        const std::optional<ThreadState> before = readerThreadState();
        QVERIFY(floodRound());
        const std::optional<ThreadState> after = readerThreadState();
        QVERIFY2(before && after, "The reader's thread is not found in /proc/self/task.");
        waiting = before->sleeping && after->sleeping
            && before->voluntarySwitches == after->voluntarySwitches;
    }
    QVERIFY2(waiting, qPrintable(u"After %1 datagrams the reader still reads."_s.arg(unicast)));
    const QList<qint64> dropsThen = udpSocketsOnPort(Discovery::ScannerPort).dropsEach;
    QCOMPARE(dropsThen.size(), sockets);
    const auto everySocketDropped = [&] {
        const QList<qint64> dropsNow = udpSocketsOnPort(Discovery::ScannerPort).dropsEach;
        for (qsizetype i = 0; i < dropsNow.size(); ++i) {
            if (dropsNow[i] <= dropsThen.value(i))
                return false;
        }
        return true;
    };
    while (!everySocketDropped() && rounds++ < RoundLimit)
        QVERIFY(floodRound());
    QVERIFY2(everySocketDropped(),
             qPrintable(u"After %1 datagrams not every socket dropped."_s.arg(unicast)));

    const qint64 unicastLost = receiveBufferErrors() - droppedBefore;
    QVERIFY(broadcast(broadcastsLast));
    // Each socket was full: every copy of each is dropped, as a rule. A socket whose reader
    // was only held up on a busy machine may take some, read later; the count holds then too.
    const qint64 copiesDropped = receiveBufferErrors() - droppedBefore - unicastLost;

    // Each datagram either arrived or is counted lost, once.
    const qint64 sent = broadcastsFirst + unicast + broadcastsLast;
    const auto report = [&] {
        return u"Sent %1 broadcasts, %2 unicast datagrams, then %3 broadcasts, of which %4 "
               "copies were dropped; %5 unicast copies dropped; %6 arrived, %7 counted lost."_s
                   .arg(broadcastsFirst)
                   .arg(unicast)
                   .arg(broadcastsLast)
                   .arg(copiesDropped)
                   .arg(unicastLost)
                   .arg(arrivals)
                   .arg(endpoint.lostCount());
    };
    QVERIFY2(waitThroughEventLoop([&] { return arrivals + endpoint.lostCount() >= sent; }, 60000),
             qPrintable(report()));
    QVERIFY2(arrivals + endpoint.lostCount() == sent, qPrintable(report()));
    if (copiesDropped == qint64(broadcastsLast) * sockets)
        QCOMPARE(endpoint.lostCount(), unicastLost + broadcastsLast);
    qInfo("%s", qPrintable(report()));
}

QTEST_MAIN(LostAnswersTest)
#include "tst_lostanswers.moc"
