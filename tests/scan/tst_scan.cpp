// One scan's events, from a burst of answers in the private network: each placed device
// carries what its own datagram told, however late it is handled.
#include "discovery/reply/echomessages.h"
#include "scan/scan.h"
#include "support/privatenetwork.h"
#include "table/devicetable.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A device answer whose MAC address ends in the device's index.
QByteArray answer(int device)
{
    return "mac-address: 02:00:00:00:00:" + QByteArray::number(10 + device)
        + " sw-version: 1.2.3 serial-number: 123456789012display: 1 description: Test device";
}

// The index of the device that sent an answer, from its MAC address.
int deviceOf(const PlacedDevice &placed)
{
    return placed.record.macAddress.trimmed().right(2).toInt() - 10;
}

} // namespace

class ScanTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void placedDevicesKeepTheirDatagrams();
    void rescanRaisesItsSteps();
    void stopsAfterRows();
};

void ScanTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void ScanTest::placedDevicesKeepTheirDatagrams()
{
    DeviceSide devices;
    Scan scan;
    scan.table().SetHeader();
    QList<PlacedDevice> placed;
    // Queued: handled only once the whole burst has been raised, as a handler on a later turn
    // of the event loop sees it. What the endpoint says then is of the last datagram only.
    connect(
        &scan, &Scan::DevicePlaced, this,
        [&placed](const PlacedDevice &device) { placed.append(device); }, Qt::QueuedConnection);
    QVERIFY(scan.Rescan({}));
    QVERIFY(!devices.awaitRequests(1).isEmpty());
    constexpr int Devices = 5;
    for (int device = 0; device < Devices; ++device)
        QVERIFY(devices.send(device, answer(device)));

    QTRY_COMPARE(placed.size(), Devices);
    QSet<int> seen;
    for (qsizetype at = 0; at < placed.size(); ++at) {
        const PlacedDevice &device = placed.at(at);
        const int index = deviceOf(device);
        QVERIFY2(index >= 0 && index < Devices, qPrintable(device.record.macAddress));
        seen.insert(index);
        QCOMPARE(device.row, int(at) + 1);
        QCOMPARE(device.sender, PrivateNetwork::deviceAddress(index).toString());
        QCOMPARE(scan.table().cellText(device.row, DeviceTable::IpAddress).remove(u' '),
                 device.sender);
        QVERIFY(device.receivedMs.has_value());
        // Rows are taken in order of arrival: so are the times of receipt.
        if (at > 0)
            QVERIFY(*device.receivedMs >= *placed.at(at - 1).receivedMs);
    }
    QCOMPARE(seen.size(), Devices);
    QCOMPARE(scan.placed(), Devices);
}

void ScanTest::rescanRaisesItsSteps()
{
    DeviceSide devices;
    Scan scan;
    scan.table().SetHeader();
    scan.setListenTime(std::chrono::milliseconds(50));
    QStringList events;
    std::optional<ScanEnd> ended;
    connect(&scan, &Scan::RequestSent, this,
            [&events](const QString &request) { events.append(u"sent "_s + request); });
    connect(&scan, &Scan::WarningRaised, this,
            [&events](const ScanWarning &warning) { events.append(warning.what); });
    connect(&scan, &Scan::SweepEnded, this, [&events] { events.append(u"sweep ended"_s); });
    connect(&scan, &Scan::Finished, this, [&ended](const ScanEnd &end) { ended = end; });

    // No targets: the sweep has nothing to send, and the listening time starts at once.
    QVERIFY(scan.Rescan({}));
    QCOMPARE(events, QStringList({u"sent "_s + EchoRequest(), u"sweep ended"_s}));
    QTRY_VERIFY(ended.has_value());
    QCOMPARE(ended->placed, 0);
    QCOMPARE(ended->lostAnswers, 0);
    QVERIFY(!scan.isListening());
    QCOMPARE(devices.awaitRequests(1).size(), 1);
}

void ScanTest::stopsAfterRows()
{
    DeviceSide devices;
    Scan scan;
    scan.table().SetHeader();
    scan.setStopAfter(2);
    // Long enough never to end the scan first.
    scan.setListenTime(std::chrono::minutes(5));
    int placed = 0;
    std::optional<ScanEnd> ended;
    connect(
        &scan, &Scan::DevicePlaced, this, [&placed] { ++placed; }, Qt::DirectConnection);
    connect(&scan, &Scan::Finished, this, [&ended](const ScanEnd &end) { ended = end; });
    QVERIFY(scan.Rescan({}));
    QVERIFY(!devices.awaitRequests(1).isEmpty());
    for (int device = 0; device < 4; ++device)
        QVERIFY(devices.send(device, answer(device)));

    QTRY_VERIFY(ended.has_value());
    QCOMPARE(ended->placed, 2);
    QCOMPARE(placed, 2);
    QCOMPARE(scan.table().CountCaption(), u" 2 device found"_s);
}

QTEST_GUILESS_MAIN(ScanTest)
#include "tst_scan.moc"
