#include "discovery/endpoint/udpendpoint.h"
#include "discovery/reply/echomessages.h"
#include "support/pacedsender.h"
#include "support/privatenetwork.h"
#include "support/trycompare.h"
#include "support/udpcounters.h"
#include "support/unprivileged.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What the endpoint raised: one entry per DatagramArrived, read the way the scanner reads it.
struct Arrival
{
    qint32 size;
    QString text;
    QString sender;
};

// An endpoint bound the way every rescan binds it.
struct BoundEndpoint
{
    UDPEndpoint endpoint;
    QList<Arrival> arrivals;

    BoundEndpoint()
    {
        QObject::connect(&endpoint, &UDPEndpoint::DatagramArrived, &endpoint, [this](qint32 size) {
            const QString text = endpoint.ReceiveText();
            arrivals.append({size, text, endpoint.SenderAddress()});
        });
    }
    Outcome bind()
    {
        endpoint.CloseEndpoint();
        endpoint.SetRemoteHost(u"255.255.255.255"_s);
        endpoint.SetRemotePort(Discovery::DevicePort);
        endpoint.SetLocalPort(Discovery::ScannerPort);
        return endpoint.BindLocalPort(Discovery::ScannerPort);
    }
};

} // namespace

class UdpEndpointTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requestLeavesAsBroadcast();
    void closeAndRebind();
    void portHeldElsewhere_data();
    void portHeldElsewhere();
    void privilegeNeeded();
    void payloads_data();
    void payloads();
    void sendersBackToBack();
    void closeDropsWaitingDatagrams();
    void betweenCloseAndBindIsLost();
    void burstKeepsOrderAndLetsEventLoopIn();
    void manySendersKeepOrderOfArrival();
    void runEndFollowsEachRun();
};

void UdpEndpointTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void UdpEndpointTest::requestLeavesAsBroadcast()
{
    DeviceSide devices;
    QVERIFY(devices.isListening());
    BoundEndpoint scanner;
    QVERIFY(scanner.endpoint.isBound() == false);
    scanner.endpoint.CloseEndpoint(); // closing a fresh endpoint changes nothing
    const Outcome bound = scanner.bind();
    QVERIFY2(bound.ok(), qPrintable(bound.errorText()));
    // Linux grants each socket twice what is asked, up to twice its limit.
    const int limit = receiveBufferLimit();
    QVERIFY(limit > 0);
    QVERIFY(scanner.endpoint.socketCount() >= 1);
    QCOMPARE(scanner.endpoint.receiveBufferSize(),
             scanner.endpoint.socketCount() * 2 * std::min(limit, UDPEndpoint::ReceiveBufferSize));

    QVERIFY(scanner.endpoint.SendText(EchoRequest()).ok());
    const QList<QNetworkDatagram> requests = devices.awaitRequests(1);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].data(), QByteArray::fromHex("6869702f312e300a726571756573743a206563686f"));
    QCOMPARE(requests[0].senderPort(), Discovery::ScannerPort);
    QCOMPARE(requests[0].senderAddress(), PrivateNetwork::ScannerAddress);
    QCOMPARE(requests[0].destinationAddress(), QHostAddress(QHostAddress::Broadcast));
    QCOMPARE(requests[0].destinationPort(), Discovery::DevicePort);
}

void UdpEndpointTest::closeAndRebind()
{
    DeviceSide devices;
    BoundEndpoint scanner;
    for (int round = 0; round < 3; ++round) {
        const Outcome bound = scanner.bind();
        QVERIFY2(bound.ok(), qPrintable(bound.errorText()));
        QVERIFY(scanner.endpoint.SendText(EchoRequest()).ok());
    }
    QCOMPARE(devices.awaitRequests(3).size(), 3);

    scanner.endpoint.CloseEndpoint();
    QVERIFY(!scanner.endpoint.isBound());
    const Outcome sent = scanner.endpoint.SendText(EchoRequest());
    QVERIFY(!sent.ok());
    QVERIFY(!sent.errorText().isEmpty());
}

void UdpEndpointTest::portHeldElsewhere_data()
{
    QTest::addColumn<QString>("holder");
    QTest::newRow("another scanner") << u"scanner"_s;
    QTest::newRow("another program") << u"program"_s;
    // A program of this user that offers to share the port: the scanner's sockets share only
    // among themselves.
    QTest::newRow("another program sharing the port") << u"sharing"_s;
}

void UdpEndpointTest::portHeldElsewhere()
{
    // Whoever holds the port, the scanner gets a clear failure, and binds once it is free.
    QFETCH(QString, holder);
    BoundEndpoint first;
    QUdpSocket program; // closes the other program's socket
    if (holder == u"scanner"_s) {
        QVERIFY(first.bind().ok());
    } else {
        const int on = 1;
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (holder == u"sharing"_s)
            QCOMPARE(::setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on), 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(Discovery::ScannerPort);
        QCOMPARE(::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        QVERIFY(program.setSocketDescriptor(socket, QAbstractSocket::BoundState));
    }
    BoundEndpoint second;
    const Outcome refused = second.bind();
    QVERIFY(!refused.ok());
    QVERIFY2(refused.errorText().startsWith(u"Port 1010 is in use by another program"_s),
             qPrintable(refused.errorText()));
    QVERIFY(!second.endpoint.isBound());

    // Nor can another program join the scanner's sockets, sharing or not.
    if (holder == u"scanner"_s) {
        QUdpSocket sharing;
        QVERIFY(!sharing.bind(QHostAddress::AnyIPv4, Discovery::ScannerPort,
                              QAbstractSocket::ShareAddress));
        QUdpSocket plain;
        QVERIFY(!plain.bind(QHostAddress::AnyIPv4, Discovery::ScannerPort,
                            QAbstractSocket::DontShareAddress));
    }

    first.endpoint.CloseEndpoint();
    program.close();
    QVERIFY(second.bind().ok());
}

void UdpEndpointTest::privilegeNeeded()
{
    // Run again as an ordinary user, who may not bind ports below 1024 in this network.
    if (::geteuid() == 0) {
        if (!Unprivileged::mapsUser(Unprivileged::Nobody)) {
            if (qEnvironmentVariable("CI") == u"true"_s)
                QFAIL("no ordinary user is mapped into this namespace");
            QSKIP("this user namespace maps no ordinary user to run the check as");
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(u"setpriv"_s,
                    {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                     u"--inh-caps=-all"_s, u"--bounding-set=-all"_s,
                     QCoreApplication::applicationFilePath(), u"privilegeNeeded"_s});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    BoundEndpoint scanner;
    const Outcome refused = scanner.bind();
    QVERIFY(!refused.ok());
    QVERIFY2(refused.errorText().contains(u"cap_net_bind_service"_s),
             qPrintable(refused.errorText()));
    QVERIFY2(refused.errorText().contains(u"net.ipv4.ip_unprivileged_port_start"_s),
             qPrintable(refused.errorText()));
}

void UdpEndpointTest::payloads_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");

    const QByteArray answer = "mac-address: 00:1A:2B:3C:4D:5E\nsw-version: 1.2.3\n"
                              "serial-number: A1B2C3\ndisplay: 1\ndescription: Test device";
    QTest::newRow("device answer") << answer << QString::fromLatin1(answer);
    QTest::newRow("zero bytes") << QByteArray() << QString();
    QByteArray largest(65507, 'x');
    largest.replace(0, 5, "first");
    largest.replace(65502, 5, "last!");
    QTest::newRow("largest UDP payload") << largest << QString::fromLatin1(largest);
    QTest::newRow("invalid UTF-8")
        << QByteArray("\xC3\x28\xFF") << QString::fromLatin1("\xC3\x28\xFF");
}

void UdpEndpointTest::payloads()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);

    DeviceSide devices;
    BoundEndpoint scanner;
    QVERIFY(scanner.bind().ok());
    QVERIFY(devices.send(0, payload));
    QTRY_COMPARE(scanner.arrivals.size(), 1);
    QCOMPARE(scanner.arrivals[0].size, payload.size());
    QCOMPARE(scanner.arrivals[0].text, text);
    QCOMPARE(scanner.arrivals[0].sender, u"10.88.0.2"_s);
}

void UdpEndpointTest::sendersBackToBack()
{
    DeviceSide devices;
    BoundEndpoint scanner;
    QVERIFY(scanner.bind().ok());
    QVERIFY(devices.send(0, "from the first"));
    QVERIFY(devices.send(1, "from the second"));
    QTRY_COMPARE(scanner.arrivals.size(), 2);
    QCOMPARE(scanner.arrivals[0].text, u"from the first"_s);
    QCOMPARE(scanner.arrivals[0].sender, u"10.88.0.2"_s);
    QCOMPARE(scanner.arrivals[1].text, u"from the second"_s);
    QCOMPARE(scanner.arrivals[1].sender, u"10.88.0.3"_s);
    // Never the remote host setting, never an IPv6-mapped form.
    QVERIFY(!scanner.arrivals[1].sender.contains(u':'));
}

void UdpEndpointTest::closeDropsWaitingDatagrams()
{
    DeviceSide devices;
    BoundEndpoint scanner;
    QVERIFY(scanner.bind().ok());
    // The first arrival closes the endpoint: the datagrams taken in with it must not follow.
    QObject::connect(&scanner.endpoint, &UDPEndpoint::DatagramArrived, &scanner.endpoint,
                     [&] { scanner.endpoint.CloseEndpoint(); });
    for (int i = 0; i < 5; ++i)
        QVERIFY(devices.send(0, QByteArray::number(i)));
    QThread::msleep(50); // all five wait in the socket before the event loop looks
    QTRY_COMPARE(scanner.arrivals.size(), 1);
    QTest::qWait(100);
    QCOMPARE(scanner.arrivals.size(), 1);
    QVERIFY(!scanner.endpoint.isBound());
}

void UdpEndpointTest::betweenCloseAndBindIsLost()
{
    DeviceSide devices;
    BoundEndpoint scanner;
    QVERIFY(scanner.bind().ok());
    scanner.endpoint.CloseEndpoint();
    const qint64 unboundBefore = udpCounter("NoPorts");
    QVERIFY(devices.send(0, "while closed"));
    // The system has dropped it: it cannot reach the next socket, however late it came.
    QTRY_VERIFY_WITH_TIMEOUT(udpCounter("NoPorts") > unboundBefore, 30000);
    QVERIFY(scanner.endpoint.BindLocalPort(Discovery::ScannerPort).ok());
    QVERIFY(devices.send(1, "after the bind"));
    QTRY_COMPARE(scanner.arrivals.size(), 1);
    QCOMPARE(scanner.arrivals[0].text, u"after the bind"_s);
}

void UdpEndpointTest::burstKeepsOrderAndLetsEventLoopIn()
{
    BoundEndpoint scanner;
    QVERIFY(scanner.bind().ok());

    // A handler that takes a while per datagram, and a timer that wants its turn meanwhile.
    int arrivalsWhenTimerRan = -1;
    QObject::connect(&scanner.endpoint, &UDPEndpoint::DatagramArrived, &scanner.endpoint,
                     [] { QThread::usleep(200); });
    // From four devices, as fast as the socket takes them in and never more than it holds,
    // while this thread is busy: the burst waits, in the socket or the reader, when the event
    // loop first looks.
    constexpr int Count = 2000;
    const PacedSender burst({Count, [](int index) { return QByteArray::number(index); },
                             scanner.endpoint.receiveBufferSize(), 4});
    burst.blockUntilHeldBack(0, 30s);
    QTimer::singleShot(0, &scanner.endpoint,
                       [&] { arrivalsWhenTimerRan = int(scanner.arrivals.size()); });
    TRY_COMPARE_TELLING(scanner.arrivals.size(), Count, 60000,
                        u"Sent: %1; lost, as the endpoint counts: %2."_s.arg(burst.sent())
                            .arg(scanner.endpoint.lostCount()));
    QVERIFY2(arrivalsWhenTimerRan >= 0 && arrivalsWhenTimerRan < Count,
             qPrintable(u"timer ran after %1 arrivals"_s.arg(arrivalsWhenTimerRan)));
    for (int i = 0; i < Count; ++i)
        QCOMPARE(scanner.arrivals[i].text, QString::number(i));
}

void UdpEndpointTest::runEndFollowsEachRun()
{
    DeviceSide devices;
    BoundEndpoint scanner;
    QVERIFY(scanner.bind().ok());
    // What the run-end handler sees: the arrivals raised so far.
    QList<qsizetype> arrivalsAtRunEnd;
    QObject::connect(&scanner.endpoint, &UDPEndpoint::DatagramRunEnded, &scanner.endpoint,
                     [&] { arrivalsAtRunEnd.append(scanner.arrivals.size()); });
    // And the event loop: every turn it gets must come after a run has ended.
    bool turnInsideRun = false;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, &scanner.endpoint, [&] {
        if (!arrivalsAtRunEnd.isEmpty() && arrivalsAtRunEnd.last() != scanner.arrivals.size())
            turnInsideRun = true;
    });
    turns.start(0);

    for (int i = 0; i < 3; ++i)
        QVERIFY(devices.send(i, QByteArray::number(i)));
    QTRY_COMPARE(arrivalsAtRunEnd.isEmpty() ? 0 : arrivalsAtRunEnd.last(), 3);
    QTest::qWait(50); // no run ends without a datagram
    QCOMPARE(arrivalsAtRunEnd.last(), 3);
    QVERIFY(!turnInsideRun);

    QVERIFY(devices.send(0, "one more"));
    QTRY_COMPARE(arrivalsAtRunEnd.last(), 4);
    QVERIFY(!turnInsideRun);
    // Every run raised something before it ended.
    for (qsizetype i = 1; i < arrivalsAtRunEnd.size(); ++i)
        QVERIFY(arrivalsAtRunEnd[i] > arrivalsAtRunEnd[i - 1]);
}

void UdpEndpointTest::manySendersKeepOrderOfArrival()
{
    // Answers numbered in the order sent, from many senders, which the system spreads over the
    // sockets bound to the port: they are raised in that order, whichever socket took each.
    BoundEndpoint scanner;
    QVERIFY(scanner.bind().ok());
    constexpr int Senders = 64;
    constexpr int Count = 4000;
    std::vector<std::unique_ptr<QUdpSocket>> senders;
    for (int i = 0; i < Senders; ++i) {
        senders.push_back(std::make_unique<QUdpSocket>());
        QVERIFY(senders.back()->bind(PrivateNetwork::deviceAddress(i % 8), 0));
    }
    for (int i = 0; i < Count; ++i) {
        const QByteArray payload = QByteArray::number(i);
        QCOMPARE(senders[size_t(i % Senders)]->writeDatagram(
                     payload, PrivateNetwork::ScannerAddress, Discovery::ScannerPort),
                 payload.size());
    }
    // Whatever a busy machine drops is counted, and the rest keeps its order.
    QTRY_COMPARE_WITH_TIMEOUT(scanner.arrivals.size() + scanner.endpoint.lostCount(), Count, 20000);
    QVERIFY(scanner.arrivals.size() > 0);
    int previous = -1;
    for (const Arrival &arrival : std::as_const(scanner.arrivals)) {
        const int number = arrival.text.toInt();
        QVERIFY2(number > previous, qPrintable(u"%1 after %2"_s.arg(number).arg(previous)));
        previous = number;
    }
}

QTEST_GUILESS_MAIN(UdpEndpointTest)
#include "tst_udpendpoint.moc"
