/*
 * Runs vantrel-scan as a separate process on a machine with two simulated networks and checks
 * which devices it lists, what it prints as errors and how it exits. The two simulators start
 * once, before the first test, and serve every test after it, so a test may change the scanner's
 * side of the links but must leave the devices answering. Data functions supply the arguments and
 * expected results for two of the tests; the other two hold a single scenario each. The one
 * lasting change to the system, a kernel policy that blocks a send, is undone after each test.
 */
#include "scanrun.h"
#include "support/segments.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Segments;

namespace {

// The addresses in the IP Address column of tab-separated lines, in their order.
QStringList addressesIn(const QByteArray &lines)
{
    QStringList addresses;
    for (const QByteArray &line : lines.split('\n')) {
        // The split leaves an empty piece after the final line break, which would otherwise count
        // as a device without an address. Empty output therefore gives an empty list, as the row
        // with the loopback adapter alone expects.
        if (!line.isEmpty())
            addresses.append(QString::fromUtf8(line.split('\t').value(1)));
    }
    return addresses;
}

} // namespace

// vantrel-scan on a machine attached to two networks, each with a device of its own.
class ScanEveryNetworkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void adapters_data();
    void adapters();
    void refusedByOneAdapter();
    void adapterThatCannotCarry_data();
    void adapterThatCannotCarry();
    void answersTellTheirAdapter();

private:
    SegmentSimulator m_first;
    SegmentSimulator m_second;
};

void ScanEveryNetworkTest::initTestCase()
{
    REQUIRE_SEGMENTS(2);
    QCOMPARE(m_first.start(1, {deviceAddress(1, 0) + u",02:00:00:00:01:01,1.0,11,First"_s}),
             QString());
    QCOMPARE(m_second.start(2, {deviceAddress(2, 0) + u",02:00:00:00:02:01,1.0,21,Second"_s}),
             QString());
}

void ScanEveryNetworkTest::cleanup()
{
    // Qt Test calls this after every test function and data row, failed ones included, so a block
    // policy cannot outlive refusedByOneAdapter() and silence scan1 in later tests. The flush
    // takes no filter, and its result is not checked.
    run({u"ip"_s, u"xfrm"_s, u"policy"_s, u"flush"_s});
}

void ScanEveryNetworkTest::adapters_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("found");

    QTest::newRow("every network")
        << QStringList {} << QStringList {u"10.88.0.2"_s, u"10.88.1.2"_s};
    QTest::newRow("the second adapter alone")
        << QStringList {u"--interface=scan1"_s} << QStringList {u"10.88.1.2"_s};
    // Named in reverse order on purpose of the comparison: adapters() sorts what was found, so
    // only the set of devices counts.
    QTest::newRow("both chosen") << QStringList {u"-i"_s, u"scan1,scan0"_s}
                                 << QStringList {u"10.88.0.2"_s, u"10.88.1.2"_s};
}

void ScanEveryNetworkTest::adapters()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, found);

    // Every answer comes at once: the time only bounds the run.
    ScanRun scan(arguments + QStringList {u"--time=5"_s, u"--format=tsv"_s});
    QVERIFY2(scan.finish(), scan.report());
    QVERIFY2(scan.exitedWith(0), scan.errors().constData());
    QCOMPARE(scan.errors(), QByteArray());
    QStringList addresses = addressesIn(scan.output());
    // The two networks may answer in either order. The expected lists in adapters_data() must
    // therefore be written in string order.
    addresses.sort();
    QCOMPARE(addresses, found);
}

void ScanEveryNetworkTest::refusedByOneAdapter()
{
    // An IPsec policy that blocks: the kernel refuses the send on the second adapter alone.
    QCOMPARE(run({u"ip"_s, u"xfrm"_s, u"policy"_s, u"add"_s, u"dst"_s, u"255.255.255.255/32"_s,
                  u"dev"_s, scannerLink(2), u"dir"_s, u"out"_s, u"action"_s, u"block"_s}),
             QString());
    ScanRun scan({u"--time=3"_s, u"--format=tsv"_s});
    QVERIFY2(scan.finish(), scan.report());
    QVERIFY(scan.exitedWith(0));
    // One refused adapter is a warning, not a failure: the status stays 0 and the first network's
    // device is still listed.
    QCOMPARE(addressesIn(scan.output()), QStringList {u"10.88.0.2"_s});
    const QString errors = QString::fromUtf8(scan.errors());
    QVERIFY2(errors.startsWith(
                 u"vantrel-scan: The scanner cannot send its request on every network.\n"_s),
             qPrintable(errors));
    QVERIFY2(errors.contains(u"scan1 (Operation not permitted)"_s), qPrintable(errors));

    // An adapter that is not there at all: no scan.
    ScanRun unknown({u"--interface=wlan7"_s});
    QVERIFY2(unknown.finish(), unknown.report());
    QVERIFY(unknown.exitedWith(2));
    QCOMPARE(unknown.output(), QByteArray());
    QCOMPARE(unknown.errors(),
             "vantrel-scan: There is no network adapter named wlan7 ('ip link' lists them).\n");
}

void ScanEveryNetworkTest::adapterThatCannotCarry_data()
{
    QTest::addColumn<QString>("adapters");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("warning");

    // Both rows share this text up to its end: a full stop when nothing is left to scan (status
    // 2), or the adapter that takes over (status 0).
    const QString loopback = u"vantrel-scan: lo is the loopback adapter, which stays inside this "
                             u"computer: the request never goes through it to a device"_s;
    QTest::newRow("the loopback adapter alone")
        << u"lo"_s << 2 << QStringList {} << loopback + u".\n"_s;
    QTest::newRow("the loopback adapter and another")
        << u"lo,scan1"_s << 0 << QStringList {u"10.88.1.2"_s}
        << loopback + u": it is left out, and the request goes through scan1.\n"_s;
}

void ScanEveryNetworkTest::adapterThatCannotCarry()
{
    // The loopback adapter is named for what it is, not taken for a missing network; the
    // others named still scan.
    QFETCH(QString, adapters);
    QFETCH(int, status);
    QFETCH(QStringList, found);
    QFETCH(QString, warning);

    ScanRun scan({u"--interface"_s, adapters, u"--time=3"_s, u"--format=tsv"_s});
    QVERIFY(scan.finish());
    QVERIFY2(scan.exitedWith(status), scan.errors().constData());
    QCOMPARE(addressesIn(scan.output()), found);
    // Compared whole, so one extra line of errors fails the test too.
    QCOMPARE(QString::fromUtf8(scan.errors()), warning);
}

void ScanEveryNetworkTest::answersTellTheirAdapter()
{
    // Each object names the adapter its answer came in through, and when it came.
    ScanRun scan({u"--time=3"_s, u"--format=json"_s, u"--count=2"_s});
    QVERIFY(scan.finish());
    // With --count=2, status 0 also means that both devices answered; fewer would give 1.
    QVERIFY2(scan.exitedWith(0), scan.errors().constData());
    QMap<QString, QString> adapterOf;
    for (const QJsonValue row : QJsonDocument::fromJson(scan.output()).array()) {
        const QJsonObject object = row.toObject();
        adapterOf.insert(object[u"ip_address"_s].toString(), object[u"adapter"_s].toString());
        // toInt(-1) yields -1 for a number with a fraction, so only whole milliseconds pass. The
        // upper bound follows from --time=3 and must change with it.
        QVERIFY2(object[u"received_ms"_s].isDouble() && object[u"received_ms"_s].toInt(-1) >= 0
                     && object[u"received_ms"_s].toInt() < 3000,
                 scan.output().constData());
    }
    const QMap<QString, QString> expected {{u"10.88.0.2"_s, scannerLink(1)},
                                           {u"10.88.1.2"_s, scannerLink(2)}};
    // Output that is not a JSON array parses to an empty one, leaves the map empty and fails here.
    QCOMPARE(adapterOf, expected);
}

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(ScanEveryNetworkTest)
#include "tst_scaneverynetwork.moc"
