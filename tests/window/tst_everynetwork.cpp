// The scanner on a machine attached to two networks: runs in a private network of two
// segments (tools/private-network --segments 2), the default route through the first.

#include "discovery/reply/echomessages.h"
#include "support/segments.h"
#include "table/devicetable.h"
#include "window/picturebutton.h"
#include "window/udpserve.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QUdpSocket>

#include <list>
#include <memory>

using namespace Qt::StringLiterals;
using namespace Segments;

namespace {

const QByteArray Request = "hip/1.0\nrequest: echo"_ba;

// Two devices for the simulator of segment K.
QStringList devicesOf(int segment)
{
    // The segment's number goes into both the MAC address and the serial number, which keeps the
    // devices of two segments apart: the first device of segment 2 gets 02:00:00:00:02:01 and
    // 10002.
    return {deviceAddress(segment, 0) + u",02:00:00:00:0%1:01,1.0,1000%1,first"_s.arg(segment),
            deviceAddress(segment, 1) + u",02:00:00:00:0%1:02,1.0,2000%1,second"_s.arg(segment)};
}

QStringList addressesOf(const QList<int> &segments)
{
    QStringList addresses;
    for (const int segment : segments)
        addresses << deviceAddress(segment, 0) << deviceAddress(segment, 1);
    // Sorted as text, like the list from foundAddresses(), so that the two can be compared whole.
    addresses.sort();
    return addresses;
}

// The IP Address cells of the filled rows, sorted: answers from two links may come in either
// order.
QStringList foundAddresses(const DeviceTable &table)
{
    QStringList addresses;
    // Row 0 is the header. Repeated addresses are kept on purpose: a device listed twice makes the
    // list longer than addressesOf() and fails the comparison.
    for (int row = 1; row < table.rowCountWithHeader(); ++row) {
        if (!table.cellText(row, DeviceTable::MacAddress).isEmpty())
            addresses.append(table.cellText(row, DeviceTable::IpAddress));
    }
    addresses.sort();
    return addresses;
}

// Each request is the scanner's 21 bytes from port 1010 of `source` to 255.255.255.255:8002.
QString wrongRequest(const QList<Captured> &requests, const QHostAddress &source)
{
    // Gives the first request that differs, in words for the test log, or an empty string when all
    // match. An empty list matches too, so callers check the number of requests first.
    for (const Captured &request : requests) {
        if (request.payload != Request || request.sourcePort != Discovery::ScannerPort
            || request.source != source || request.destination != QHostAddress::Broadcast
            || request.destinationPort != Discovery::DevicePort)
            return u"%1:%2 to %3:%4, %5 bytes"_s.arg(request.source.toString())
                .arg(request.sourcePort)
                .arg(request.destination.toString())
                .arg(request.destinationPort)
                .arg(request.payload.size());
    }
    return QString();
}

} // namespace

// The tests change links, routes and policies of the network they run in, and cleanup() puts these
// back. Within a test the order matters: captures and simulators start before open(), because the
// window sends its first request at once and nothing repeats it for a late listener.
class EveryNetworkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void devicesOnEverySegment();
    void oneRequestPerSubnet_data();
    void oneRequestPerSubnet();
    void adapterGone_data();
    void adapterGone();
    void sendRefused_data();
    void sendRefused();

private:
    // Opens the window, which scans at once.
    UDPServe &open();
    // Starts a simulator for the devices of each segment.
    bool simulate(const QList<int> &segments);

    std::unique_ptr<UDPServe> m_window;
    // A list builds each simulator in place and does not move it when another is added.
    std::list<SegmentSimulator> m_simulators;
};

void EveryNetworkTest::initTestCase()
{
    REQUIRE_SEGMENTS(2);
    // The tests count on both links at the start; cleanup() returns to this same state.
    QVERIFY(isRunning(scannerLink(1)));
    QVERIFY(isRunning(scannerLink(2)));
}

void EveryNetworkTest::cleanup()
{
    // QTest calls this after a failed test too, so it undoes what any of the tests may have
    // changed, whether or not this one did.
    m_window.reset();
    m_simulators.clear();
    // The network as it was: both links up, nothing refused, no third adapter.
    run({u"ip"_s, u"xfrm"_s, u"policy"_s, u"flush"_s});
    // The result is not checked, since the command fails after the tests that made no twin0.
    // Deleting one end of a veth pair removes twin1 with it.
    run({u"ip"_s, u"link"_s, u"del"_s, u"twin0"_s});
    QCOMPARE(run({u"ip"_s, u"link"_s, u"set"_s, scannerLink(2), u"up"_s}), QString());
    QCOMPARE(run({u"ip"_s, u"link"_s, u"set"_s, deviceLink(2), u"up"_s}, 2), QString());
    // The default route may have moved to twin0 and gone with it; "replace" works whether or not a
    // route is there.
    QCOMPARE(run({u"ip"_s, u"route"_s, u"replace"_s, u"default"_s, u"dev"_s, scannerLink(1)}),
             QString());
    // The link may take a moment to run again after both ends are set up, and the next test needs
    // it at once.
    QTRY_VERIFY(isRunning(scannerLink(2)));
}

UDPServe &EveryNetworkTest::open()
{
    // The reference returned is good until cleanup() resets m_window.
    m_window = std::make_unique<UDPServe>();
    m_window->show();
    return *m_window;
}

bool EveryNetworkTest::simulate(const QList<int> &segments)
{
    for (const int segment : segments) {
        // start() gives the reason for a failure, or an empty string. The reason is logged here
        // and false returned, because a QVERIFY in this function would return without a value; the
        // caller's QVERIFY ends the test.
        const QString failed = m_simulators.emplace_back().start(segment, devicesOf(segment));
        if (!failed.isEmpty()) {
            qWarning().noquote() << failed;
            return false;
        }
    }
    return true;
}

void EveryNetworkTest::devicesOnEverySegment()
{
    // Each device link is captured in the namespace of its segment, loopback in namespace 0, the
    // scanner's own.
    LinkCapture first(deviceLink(1), 1, LinkCapture::Arriving);
    LinkCapture second(deviceLink(2), 2, LinkCapture::Arriving);
    LinkCapture loopback(u"lo"_s, 0, LinkCapture::Leaving);
    QVERIFY(first.isOpen() && second.isOpen() && loopback.isOpen());
    QVERIFY(simulate({1, 2}));

    UDPServe &window = open();
    // The first scan must be complete before Refresh starts the second.
    QTRY_COMPARE(foundAddresses(*window.deviceTable()), addressesOf({1, 2}));
    window.cmdRefresh->click();
    QTRY_COMPARE(foundAddresses(*window.deviceTable()), addressesOf({1, 2}));

    // One request per rescan on each segment, from the scanner's address there.
    const QList<Captured> onFirst = first.awaitRequests(2);
    // Two scans make two requests: one from opening the window, one from Refresh.
    QCOMPARE(onFirst.size(), 2);
    QCOMPARE(wrongRequest(onFirst, scannerAddress(1)), QString());
    const QList<Captured> onSecond = second.awaitRequests(2);
    QCOMPARE(onSecond.size(), 2);
    QCOMPARE(wrongRequest(onSecond, scannerAddress(2)), QString());
    QVERIFY(loopback.requests().isEmpty());
    QUdpSocket local; // what loopback would show
    // An empty capture could also mean one that sees nothing. This request, sent to loopback on
    // purpose, must turn up there, and as the only one.
    QVERIFY(local.writeDatagram(Request, QHostAddress::LocalHost, Discovery::DevicePort)
            == Request.size());
    QTRY_COMPARE(loopback.requests().size(), 1);
    // No device heard the request twice.
    QCOMPARE(foundAddresses(*window.deviceTable()), addressesOf({1, 2}));
    QCOMPARE(window.Text2->text(), EchoRequest());
    QVERIFY(!window.failureDialog());
}

void EveryNetworkTest::oneRequestPerSubnet_data()
{
    // A third adapter, twin0, joins one segment's subnet through a link of its own.
    QTest::addColumn<int>("segment");
    // The expected source tells which adapter sent the request: the address ending in .100 is
    // twin0's, the one ending in .1 belongs to the segment's own adapter.
    QTest::addColumn<bool>("routeThroughTwin");
    QTest::addColumn<QString>("source");

    QTest::newRow("the route's adapter and another") << 1 << false << u"10.88.0.1"_s;
    // The route outweighs the index: twin0, made last, has the higher index, yet its address is
    // expected once the default route goes through it.
    QTest::newRow("the route's adapter, whose index is higher") << 1 << true << u"10.88.0.100"_s;
    QTest::newRow("neither is the route's: the lower index") << 2 << false << u"10.88.1.1"_s;
}

void EveryNetworkTest::oneRequestPerSubnet()
{
    QFETCH(int, segment);
    QFETCH(bool, routeThroughTwin);
    QFETCH(QString, source);

    // Segments count from 1 and subnets from 0: segment 2 gives "10.88.1.".
    const QString subnet = u"10.88.%1."_s.arg(segment - 1);
    // One end, twin0, stays with the scanner; the other, twin1, goes into the segment's namespace,
    // which thus hears the scanner over two links.
    QCOMPARE(run({u"ip"_s, u"link"_s, u"add"_s, u"twin0"_s, u"type"_s, u"veth"_s, u"peer"_s,
                  u"name"_s, u"twin1"_s, u"netns"_s, netns(segment)}),
             QString());
    QCOMPARE(run({u"ip"_s, u"addr"_s, u"add"_s, subnet + u"100/24"_s, u"dev"_s, u"twin0"_s}),
             QString());
    QCOMPARE(run({u"ip"_s, u"link"_s, u"set"_s, u"twin0"_s, u"up"_s}), QString());
    QCOMPARE(
        run({u"ip"_s, u"addr"_s, u"add"_s, subnet + u"101/24"_s, u"dev"_s, u"twin1"_s}, segment),
        QString());
    QCOMPARE(run({u"ip"_s, u"link"_s, u"set"_s, u"twin1"_s, u"up"_s}, segment), QString());
    // This has to follow the "up" above: the kernel refuses a route through a link that is down.
    if (routeThroughTwin)
        QCOMPARE(run({u"ip"_s, u"route"_s, u"replace"_s, u"default"_s, u"dev"_s, u"twin0"_s}),
                 QString());
    QTRY_VERIFY(isRunning(u"twin0"_s));

    LinkCapture direct(deviceLink(segment), segment, LinkCapture::Arriving);
    LinkCapture twin(u"twin1"_s, segment, LinkCapture::Arriving);
    QVERIFY(direct.isOpen() && twin.isOpen());
    QVERIFY(simulate({1, 2}));

    UDPServe &window = open();
    QTRY_COMPARE(foundAddresses(*window.deviceTable()), addressesOf({1, 2}));
    // Either link may have carried the request, so both captures are added up: one request on each
    // would make 2 and fail.
    const QList<Captured> requests = direct.requests() + twin.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(wrongRequest(requests, QHostAddress(source)), QString());
    QCOMPARE(foundAddresses(*window.deviceTable()), addressesOf({1, 2}));
}

void EveryNetworkTest::adapterGone_data()
{
    // A command that takes the second segment's link away, and the namespace it runs in.
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("where");

    QTest::newRow("taken down") << QStringList {u"ip"_s, u"link"_s, u"set"_s, u"scan1"_s, u"down"_s}
                                << 0;
    // Here the far end goes down, in namespace 2: scan1 itself stays set up but is no longer
    // running.
    QTest::newRow("its carrier lost")
        << QStringList {u"ip"_s, u"link"_s, u"set"_s, u"dev1"_s, u"down"_s} << 2;
}

void EveryNetworkTest::adapterGone()
{
    QFETCH(QStringList, command);
    QFETCH(int, where);

    LinkCapture first(deviceLink(1), 1, LinkCapture::Arriving);
    LinkCapture leavingSecond(scannerLink(2), 0, LinkCapture::Leaving);
    QVERIFY(first.isOpen() && leavingSecond.isOpen());
    QVERIFY(simulate({1, 2}));
    UDPServe &window = open();
    QTRY_COMPARE(foundAddresses(*window.deviceTable()), addressesOf({1, 2}));
    // The count before the link goes: the same 1 after Refresh, further down, shows that the
    // second scan sent nothing there.
    QCOMPARE(leavingSecond.awaitRequests(1).size(), 1);

    QCOMPARE(run(command, where), QString());
    // Without this wait, Refresh could still find the second link running.
    QTRY_VERIFY(!isRunning(scannerLink(2)));
    // The first scan has already filled this field. The marker makes sure that the text checked
    // below comes from the second scan.
    window.Text2->setText(u"marker"_s);
    window.cmdRefresh->click();

    QTRY_COMPARE(foundAddresses(*window.deviceTable()), addressesOf({1}));
    QCOMPARE(first.awaitRequests(2).size(), 2);
    QCOMPARE(leavingSecond.requests().size(), 1);
    // An adapter that is gone does not count as a failed send, so a warning fails the test and its
    // text goes into the log.
    if (const QMessageBox *dialog = window.failureDialog())
        QFAIL(qPrintable(dialog->informativeText()));
    QCOMPARE(window.Text2->text(), EchoRequest());
    QCOMPARE(foundAddresses(*window.deviceTable()), addressesOf({1}));
}

void EveryNetworkTest::sendRefused_data()
{
    QTest::addColumn<QList<int>>("refusing"); // the segments whose adapter refuses the request
    QTest::addColumn<QList<int>>("found"); // the segments whose devices are found

    // The two lists complement each other: with segment 2 refusing, the devices of segment 1 are
    // still found.
    QTest::newRow("by one of two adapters") << QList<int> {2} << QList<int> {1};
    QTest::newRow("by every adapter") << QList<int> {1, 2} << QList<int> {};
}

void EveryNetworkTest::sendRefused()
{
    QFETCH(QList<int>, refusing);
    QFETCH(QList<int>, found);

    // An IPsec policy that blocks: the kernel refuses the send with EPERM.
    for (const int segment : refusing) {
        // The policy names one adapter and the broadcast address alone, so the other adapter can
        // still send. The flush in cleanup() removes it.
        QCOMPARE(run({u"ip"_s, u"xfrm"_s, u"policy"_s, u"add"_s, u"dst"_s, u"255.255.255.255/32"_s,
                      u"dev"_s, scannerLink(segment), u"dir"_s, u"out"_s, u"action"_s, u"block"_s}),
                 QString());
    }
    // Simulators run on the refusing segments as well, so a request that got out after all would
    // be answered and show in the table.
    QVERIFY(simulate({1, 2}));
    UDPServe &window = open();

    // The dialog may not exist yet, or exist before it is on screen; the pointer is tested first
    // on each try.
    QTRY_VERIFY(window.failureDialog() && window.failureDialog()->isVisible());
    const QString reason = window.failureDialog()->informativeText();
    for (const int segment : refusing) {
        // The warning has to name the adapter with the system's text for EPERM, once for each
        // adapter that refused.
        const QString named = scannerLink(segment) + u" (Operation not permitted)"_s;
        QVERIFY2(reason.contains(named), qPrintable(reason));
    }
    if (found.isEmpty()) {
        // The failed send of a single network: nothing went out.
        QVERIFY2(window.failureDialog()->text().contains(u"cannot send its request."_s),
                 qPrintable(window.failureDialog()->text()));
        // The field still holds the text it had before any scan, as no request was sent.
        QCOMPARE(window.Text2->text(), u"Text2"_s);
    } else {
        QVERIFY2(window.failureDialog()->text().contains(u"on every network"_s),
                 qPrintable(window.failureDialog()->text()));
        QCOMPARE(window.Text2->text(), EchoRequest());
        QTRY_COMPARE(foundAddresses(*window.deviceTable()), addressesOf(found));
    }
    // Leaves time for late answers before the table is compared again. When nothing is to be
    // found, this is the one check that the table stays empty.
    QTest::qWait(100);
    QCOMPARE(foundAddresses(*window.deviceTable()), addressesOf(found));
}

QTEST_MAIN(EveryNetworkTest)
#include "tst_everynetwork.moc"
