// vantrel-scan with targets beyond a router, in the private network with a router: the devices
// there found once each, each asked once, and the sweep of a whole /16 at its pace.

#include "scanrun.h"
#include "support/routednetwork.h"
#include "support/segments.h"
#include "support/udpcounters.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int LocalDevices = 2;

// The serial numbers, column 3 of the tab-separated output, in the order of the rows.
QStringList serials(const QByteArray &output)
{
    QStringList found;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> cells = line.split('\t');
        if (cells.size() >= 3)
            found.append(QString::fromUtf8(cells[2]));
    }
    return found;
}

QStringList expectedSerials(int localCount, int routedCount)
{
    QStringList expected;
    for (int i = 0; i < localCount; ++i)
        expected.append(QString::number(1 + i));
    for (int i = 0; i < routedCount; ++i)
        expected.append(QString::number(Routed::FirstRoutedSerial + i));
    return expected;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class ScanBeyondRouterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void usualScanFindsLocalDevicesOnly();
    void targets_data();
    void targets();
    void badTargets_data();
    void badTargets();
    void targetsWithoutTheBroadcast();
    void fullSendBuffer();
    void wholeBlockAtItsPace();

private:
    Segments::SegmentSimulator m_local;
    Segments::SegmentSimulator m_routed;
};

void ScanBeyondRouterTest::initTestCase()
{
    REQUIRE_ROUTED_NETWORK();
    QCOMPARE(Routed::startSimulators(m_local, m_routed, LocalDevices), QString());
}

void ScanBeyondRouterTest::cleanup()
{
    Segments::run({u"ip"_s, u"xfrm"_s, u"policy"_s, u"flush"_s});
    Segments::run({u"tc"_s, u"qdisc"_s, u"del"_s, u"dev"_s, u"scan0"_s, u"root"_s});
    QCOMPARE(Routed::forwardDirectedBroadcasts(false), QString());
}

void ScanBeyondRouterTest::usualScanFindsLocalDevicesOnly()
{
    Segments::LinkCapture routedSide(u"net0"_s, Routed::hostsNetns(),
                                     Segments::LinkCapture::Arriving);
    QVERIFY(routedSide.isOpen());
    ScanRun scan({u"--format=tsv"_s, u"--time=1"_s});
    QVERIFY(scan.finish());
    QVERIFY2(scan.exitedWith(0), scan.errors().constData());
    QCOMPARE(sorted(serials(scan.output())), expectedSerials(LocalDevices, 0));
    QCOMPARE(routedSide.requests().size(), 0);
}

void ScanBeyondRouterTest::targets_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("directedBroadcasts"); // the router forwards them
    // How many requests each routed device hears at its own address, and at the broadcast.
    QTest::addColumn<int>("toEachAddress");
    QTest::addColumn<int>("toBroadcast");

    const int hosts = Routed::hostCount();
    const QString all = u"%1-%2"_s.arg(Routed::routedAddress(0), Routed::routedAddress(hosts - 1));
    QTest::newRow("a block") << QStringList {u"--target=10.89.1.0/24"_s} << false << 1 << 0;
    QTest::newRow("a range") << QStringList {u"--target"_s, all} << false << 1 << 0;
    QTest::newRow("a directed broadcast")
        << QStringList {u"--target=10.89.255.255"_s} << true << 0 << 1;
    QTest::newRow("overlapping targets, by commas and repeated")
        << QStringList {u"--target=10.89.1.0/29,10.89.1.3"_s, u"--target"_s, all} << false << 1
        << 0;
    QTest::newRow("addresses that send back ICMP host unreachable beside them")
        << QStringList {u"--target=10.89.254.0/24,10.89.1.0/24"_s} << false << 1 << 0;
    QTest::newRow("attached network addresses among them")
        << QStringList {u"--target=10.88.0.0/23"_s, u"--target=10.88.0.2,10.89.1.0/24"_s} << false
        << 1 << 0;
}

void ScanBeyondRouterTest::targets()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, directedBroadcasts);
    QFETCH(int, toEachAddress);
    QFETCH(int, toBroadcast);
    if (directedBroadcasts)
        QCOMPARE(Routed::forwardDirectedBroadcasts(true), QString());

    Segments::LinkCapture routedSide(u"net0"_s, Routed::hostsNetns(),
                                     Segments::LinkCapture::Arriving);
    Segments::LinkCapture localSide(u"dev0"_s, Routed::routerNetns(),
                                    Segments::LinkCapture::Arriving);
    QVERIFY(routedSide.isOpen() && localSide.isOpen());
    ScanRun scan(QStringList {u"--format=tsv"_s, u"--time=1"_s} + arguments);
    QVERIFY(scan.finish());
    QVERIFY2(scan.exitedWith(0), scan.errors().constData());
    // Nothing to warn of: ICMP errors change nothing.
    QCOMPARE(scan.errors(), QByteArray());
    // Each device once: the local ones by the broadcast, the routed ones by the targets.
    QCOMPARE(sorted(serials(scan.output())),
             sorted(expectedSerials(LocalDevices, Routed::hostCount())));

    QMap<QString, int> heard;
    for (const Segments::Captured &request : routedSide.requests())
        ++heard[request.destination.toString()];
    for (int i = 0; i < Routed::hostCount(); ++i)
        QCOMPARE(heard.value(Routed::routedAddress(i)), toEachAddress);
    QCOMPARE(heard.value(u"10.89.255.255"_s), toBroadcast);
    // The local network hears the broadcast once, and no request to an address of its own:
    // the broadcast reached those already.
    QMap<QString, int> local;
    for (const Segments::Captured &request : localSide.requests()) {
        if (request.destination.isInSubnet(QHostAddress(u"10.88.0.0"_s), 24)
            || request.destination == QHostAddress(QHostAddress::Broadcast))
            ++local[request.destination.toString()];
    }
    QCOMPARE(local, (QMap<QString, int> {{u"255.255.255.255"_s, 1}}));
}

void ScanBeyondRouterTest::badTargets_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");

    QTest::newRow("words") << QStringList {u"--target=10.89.1.0/24,printers"_s} << u"'printers'"_s;
    QTest::newRow("too large a block") << QStringList {u"--target"_s, u"10.0.0.0/12"_s}
                                       << u"'10.0.0.0/12': the block holds 1,048,576"_s;
    QTest::newRow("multicast") << QStringList {u"--target=239.255.0.1"_s}
                               << u"'239.255.0.1': multicast"_s;
    QTest::newRow("loopback") << QStringList {u"--target=10.89.1.1"_s, u"--target=127.0.0.9"_s}
                              << u"'127.0.0.9': loopback"_s;
    QTest::newRow("0.0.0.0") << QStringList {u"--target=0.0.0.0"_s} << u"'0.0.0.0'"_s;
    QTest::newRow("a rate of none")
        << QStringList {u"--target=10.89.1.1"_s, u"--rate=0"_s} << u"invalid rate '0'"_s;
}

void ScanBeyondRouterTest::badTargets()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    Segments::LinkCapture leaving(u"scan0"_s, QString(), Segments::LinkCapture::Leaving);
    QVERIFY(leaving.isOpen());
    const qint64 sentBefore = udpCounter("OutDatagrams");
    ScanRun scan(arguments);
    QVERIFY(scan.finish());
    QVERIFY(scan.exitedWith(2));
    QVERIFY2(QString::fromUtf8(scan.errors()).contains(named), scan.errors().constData());
    QCOMPARE(scan.output(), QByteArray());
    // Refused before anything was sent.
    QCOMPARE(udpCounter("OutDatagrams"), sentBefore);
    QCOMPARE(leaving.requests().size(), 0);
}

void ScanBeyondRouterTest::targetsWithoutTheBroadcast()
{
    // An IPsec policy that blocks: the kernel refuses the broadcast on the one adapter.
    QCOMPARE(
        Segments::run({u"ip"_s, u"xfrm"_s, u"policy"_s, u"add"_s, u"dst"_s, u"255.255.255.255/32"_s,
                       u"dev"_s, u"scan0"_s, u"dir"_s, u"out"_s, u"action"_s, u"block"_s}),
        QString());
    ScanRun scan({u"--format=tsv"_s, u"--time=1"_s, u"--target=10.89.1.0/24,10.88.0.2"_s});
    QVERIFY(scan.finish());
    QCOMPARE(Segments::run({u"ip"_s, u"xfrm"_s, u"policy"_s, u"flush"_s}), QString());
    // The targets are asked all the same, the attached network's among them, as the broadcast
    // reached nobody; the warning says what could not be sent.
    QVERIFY2(scan.exitedWith(0), scan.errors().constData());
    QCOMPARE(sorted(serials(scan.output())), sorted(expectedSerials(1, Routed::hostCount())));
    QVERIFY2(scan.errors().startsWith("vantrel-scan: The scanner cannot send its request.\n"),
             scan.errors().constData());

    // Without targets that is no scan.
    QCOMPARE(
        Segments::run({u"ip"_s, u"xfrm"_s, u"policy"_s, u"add"_s, u"dst"_s, u"255.255.255.255/32"_s,
                       u"dev"_s, u"scan0"_s, u"dir"_s, u"out"_s, u"action"_s, u"block"_s}),
        QString());
    ScanRun plain({u"--format=tsv"_s, u"--time=1"_s});
    QVERIFY(plain.finish());
    QCOMPARE(Segments::run({u"ip"_s, u"xfrm"_s, u"policy"_s, u"flush"_s}), QString());
    QVERIFY(plain.exitedWith(2));
    QCOMPARE(plain.output(), QByteArray());
}

void ScanBeyondRouterTest::fullSendBuffer()
{
    // A slow link: the requests wait in its queue, charged to the scanner's send buffer, which
    // fills at once at this rate.
    QCOMPARE(
        Segments::run({u"tc"_s, u"qdisc"_s, u"add"_s, u"dev"_s, u"scan0"_s, u"root"_s, u"tbf"_s,
                       u"rate"_s, u"1mbit"_s, u"burst"_s, u"10kb"_s, u"limit"_s, u"400kb"_s}),
        QString());
    Segments::LinkCapture routedSide(u"net0"_s, Routed::hostsNetns(),
                                     Segments::LinkCapture::Arriving);
    QVERIFY(routedSide.isOpen());
    const qint64 sentBefore = udpCounter("OutDatagrams");
    const qint64 fullBefore = udpCounter("SndbufErrors");
    ScanRun scan(
        {u"--format=tsv"_s, u"--time=1"_s, u"--rate=100000"_s, u"--target=10.89.0.0/22"_s});
    QVERIFY(scan.finish());
    const qint64 sent = udpCounter("OutDatagrams") - sentBefore;
    const qint64 full = udpCounter("SndbufErrors") - fullBefore;
    QCOMPARE(Segments::run({u"tc"_s, u"qdisc"_s, u"del"_s, u"dev"_s, u"scan0"_s, u"root"_s}),
             QString());
    QVERIFY2(scan.exitedWith(0), scan.errors().constData());
    // The buffer was full, and the sends it refused went again: every request left, once.
    QVERIFY2(full > 0, "the send buffer never filled: the test tells nothing");
    QCOMPARE(sent, 1 + 1'022);
    QCOMPARE(sorted(serials(scan.output())),
             sorted(expectedSerials(LocalDevices, Routed::hostCount())));
    QMap<QString, int> heard;
    for (const Segments::Captured &request : routedSide.requests())
        ++heard[request.destination.toString()];
    for (int i = 0; i < Routed::hostCount(); ++i)
        QCOMPARE(heard.value(Routed::routedAddress(i)), 1);
}

void ScanBeyondRouterTest::wholeBlockAtItsPace()
{
    const qint64 sentBefore = udpCounter("OutDatagrams");
    QVERIFY(sentBefore >= 0);
    QElapsedTimer clock;
    clock.start();
    ScanRun scan({u"--format=tsv"_s, u"--time=0.5"_s, u"--target=10.89.0.0/16"_s});
    QVERIFY(scan.finish());
    const qint64 took = clock.elapsed();
    QVERIFY2(scan.exitedWith(0), scan.errors().constData());
    QCOMPARE(scan.errors(), QByteArray());
    QCOMPARE(sorted(serials(scan.output())),
             sorted(expectedSerials(LocalDevices, Routed::hostCount())));
    // The broadcast, then each of the block's 65,534 host addresses: none of them lies in the
    // attached network.
    QCOMPARE(udpCounter("OutDatagrams") - sentBefore, 1 + 65'534);
    // Never faster than 10,000 a second: the last request leaves 6.5533 s after the first at
    // the earliest, and the command listens half a second after it.
    QVERIFY2(took >= 6'553 + 500, qPrintable(u"took %1 ms"_s.arg(took)));
    QVERIFY2(took < 60'000, qPrintable(u"took %1 ms"_s.arg(took)));
}

QTEST_GUILESS_MAIN(ScanBeyondRouterTest)
#include "tst_scanbeyondrouter.moc"
