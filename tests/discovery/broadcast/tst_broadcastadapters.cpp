/*
 * Checks, row by row and without touching the machine's own network, how adapters are chosen for a
 * broadcast request and how its result is put into words. Adapters and routing tables are written
 * as short text lines, which two helpers turn into the structures and the kernel-style table the
 * tested functions take. Each test reads its rows from a matching data function and compares what
 * it gets with the row's expected names or messages. The rows share no state, so one can be added
 * or removed without regard to the others.
 */
#include "discovery/broadcast/broadcastadapters.h"
#include "discovery/broadcast/sendfailuretext.h"
#include "discovery/common/ports.h"

#include <QHostAddress>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// An adapter from one line: "INDEX NAME FLAGS ADDRESS/PREFIX...", where FLAGS holds U (up),
// R (running), B (broadcast), L (loopback) and P (point-to-point).
NetworkAdapter adapter(const QString &line)
{
    // Blanks separate the words, so an adapter name here cannot hold one. A missing word reads as
    // an empty string, and a line with just three words, such as "7 bare URB", gives an adapter
    // without addresses.
    const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
    NetworkAdapter adapter;
    adapter.index = fields.value(0).toInt();
    adapter.name = fields.value(1);
    adapter.readableName = adapter.name;
    const QString flags = fields.value(2);
    const std::pair<QChar, QNetworkInterface::InterfaceFlag> letters[] = {
        {u'U', QNetworkInterface::IsUp},           {u'R', QNetworkInterface::IsRunning},
        {u'B', QNetworkInterface::CanBroadcast},   {u'L', QNetworkInterface::IsLoopBack},
        {u'P', QNetworkInterface::IsPointToPoint},
    };
    // Each letter sets or clears its own flag, so a letter left out matters as much as one given:
    // "UB" is up and can broadcast but is not running. The order of the letters is free.
    for (const auto &[letter, flag] : letters)
        adapter.flags.setFlag(flag, flags.contains(letter));
    for (const QString &address : fields.mid(3)) {
        QNetworkAddressEntry entry;
        // The address comes before the prefix length because Qt judges the length by the address's
        // protocol, up to 32 for IPv4 and up to 128 for IPv6.
        entry.setIp(QHostAddress(address.section(u'/', 0, 0)));
        entry.setPrefixLength(address.section(u'/', 1).toInt());
        adapter.addresses.append(entry);
    }
    return adapter;
}

// A routing table in the form of /proc/net/route, from "NAME DESTINATION FLAGS METRIC MASK"
// lines.
QString routeTable(const QStringList &routes)
{
    QString table = u"Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\t"
                    "Window\tIRTT                                                       \n"_s;
    // The five words must all be there, since they are taken by position. "eth0 00000000 0003 100
    // 00000000" fills Iface, Destination, Flags, Metric and Mask; the gateway and the remaining
    // columns stay zero. The blanks before the line end are like the kernel's padding, so the
    // parser has to cope with them here too.
    for (const QString &route : routes) {
        const QStringList f = route.split(u' ');
        table += u"%1\t%2\t00000000\t%3\t0\t0\t%4\t%5\t0\t0\t0                                "
                 "                                              \n"_s.arg(f[0], f[1], f[2], f[3],
                                                                          f[4]);
    }
    return table;
}

} // namespace

// Qt Test runs the slot with the _data suffix first, then the slot of the same name once for each
// row. The two names must stay paired, and a column's name and type must agree with the QFETCH
// that reads it.
class BroadcastAdaptersTest : public QObject
{
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
    void route_data();
    void route();
    void outcome_data();
    void outcome();
    void sendFailures_data();
    void sendFailures();
    void unfit_data();
    void unfit();
};

void BroadcastAdaptersTest::choose_data()
{
    QTest::addColumn<QStringList>("adapters");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QStringList>("chosen");

    QTest::newRow("none") << QStringList {} << QString() << QStringList {};
    QTest::newRow("one network") << QStringList {u"1 lo URL 127.0.0.1/8"_s,
                                                 u"2 eth0 URB 192.168.1.10/24"_s}
                                 << u"eth0"_s << QStringList {u"eth0"_s};
    // Apart from wlan0, each adapter fails a condition: down lacks U, unplugged lacks R, tun0
    // lacks B, lo0 has L although it also has B, six has only an IPv6 address and bare has none.
    // The route names tun0, which shows that a route does not make an unfit adapter eligible.
    QTest::newRow("left out: down, no carrier, no broadcast, loopback, no IPv4")
        << QStringList {u"2 down RB 10.0.1.1/24"_s,      u"3 unplugged UB 10.0.2.1/24"_s,
                        u"4 tun0 URP 10.8.0.2/24"_s,     u"5 lo0 URBL 127.0.0.1/8"_s,
                        u"6 six URB fe80::1/64"_s,       u"7 bare URB"_s,
                        u"8 wlan0 URB 192.168.1.10/24"_s}
        << u"tun0"_s << QStringList {u"wlan0"_s};
    // The route's wlan0 comes first in spite of its index 4; the others follow as 2, 3, 7. Index 7
    // is listed before index 3, so keeping the order of the input would fail.
    QTest::newRow("the route's adapter first, then by index")
        << QStringList {u"2 eth0 URB 192.168.1.10/24"_s, u"7 enx1 URB 10.1.0.5/24"_s,
                        u"4 wlan0 URB 172.16.0.9/16"_s, u"3 enx0 URB 10.2.0.5/24"_s}
        << u"wlan0"_s << QStringList {u"wlan0"_s, u"eth0"_s, u"enx0"_s, u"enx1"_s};
    QTest::newRow("no route: by index")
        << QStringList {u"5 b URB 10.1.0.5/24"_s, u"3 a URB 10.2.0.5/24"_s} << QString()
        << QStringList {u"a"_s, u"b"_s};
    QTest::newRow("one subnet: the route's adapter, though its index is higher")
        << QStringList {u"2 eth0 URB 192.168.1.10/24"_s, u"3 wlan0 URB 192.168.1.11/24"_s}
        << u"wlan0"_s << QStringList {u"wlan0"_s};
    QTest::newRow("one subnet, the route elsewhere: the lowest index")
        << QStringList {u"4 eth0 URB 192.168.1.10/24"_s, u"3 wlan0 URB 192.168.1.200/24"_s,
                        u"2 tun0 URP 10.8.0.2/24"_s, u"5 enx0 URB 10.1.0.1/24"_s}
        << u"tun0"_s << QStringList {u"wlan0"_s, u"enx0"_s};
    QTest::newRow("the private network's own layout")
        << QStringList {u"2 dev0 URB 10.88.0.2/24 10.88.0.3/24"_s, u"3 scan0 URB 10.88.0.1/24"_s}
        << u"scan0"_s << QStringList {u"scan0"_s};
    QTest::newRow("linked through a second network")
        << QStringList {u"2 a URB 10.1.0.1/24"_s, u"3 c URB 10.2.0.1/24"_s,
                        u"4 b URB 10.1.0.2/24 10.2.0.2/24"_s, u"5 d URB 10.3.0.1/24"_s}
        << u"b"_s << QStringList {u"b"_s, u"d"_s};
    QTest::newRow("one range, two prefix lengths: two networks")
        << QStringList {u"2 a URB 10.0.0.1/24"_s, u"3 b URB 10.0.0.2/16"_s} << QString()
        << QStringList {u"a"_s, u"b"_s};
}

void BroadcastAdaptersTest::choose()
{
    QFETCH(QStringList, adapters);
    QFETCH(QString, route);
    QFETCH(QStringList, chosen);

    QList<NetworkAdapter> described;
    for (const QString &line : adapters)
        described.append(adapter(line));
    QStringList names;
    for (const NetworkAdapter &picked : ChooseBroadcastAdapters(described, route))
        names.append(picked.name);
    // The comparison covers the order as well as the names.
    QCOMPARE(names, chosen);
}

void BroadcastAdaptersTest::route_data()
{
    // Destinations and masks as Linux writes them on a little-endian machine.
    QTest::addColumn<QStringList>("routes");
    QTest::addColumn<QString>("adapter");

    QTest::newRow("the default route")
        << QStringList {u"scan0 00000000 0001 0 00000000"_s, u"scan0 0000580A 0001 0 00FFFFFF"_s}
        << u"scan0"_s;
    QTest::newRow("the lowest metric of two default routes")
        << QStringList {u"wlan0 00000000 0003 600 00000000"_s, u"eth0 00000000 0003 100 00000000"_s}
        << u"eth0"_s;
    QTest::newRow("a route for 255.255.255.255 itself")
        << QStringList {u"wlan0 00000000 0003 100 00000000"_s, u"enx0 FFFFFFFF 0005 0 FFFFFFFF"_s}
        << u"enx0"_s;
    QTest::newRow("a VPN's half of the address space")
        << QStringList {u"wlan0 00000000 0003 600 00000000"_s, u"tun0 00000000 0003 0 00000080"_s,
                        u"tun0 00000080 0003 0 00000080"_s}
        << u"tun0"_s;
    // Flags 0002 lack the up bit and 0201 carries the reject bit, so the better metric and the
    // exact destination count for nothing, and wlan0 with metric 600 remains.
    QTest::newRow("routes that are down or reject are no way out")
        << QStringList {u"wlan0 00000000 0003 600 00000000"_s, u"eth0 00000000 0002 0 00000000"_s,
                        u"* FFFFFFFF 0201 0 FFFFFFFF"_s}
        << u"wlan0"_s;
    QTest::newRow("no route covers it")
        << QStringList {u"eth0 0001A8C0 0001 0 00FFFFFF"_s} << QString();
    QTest::newRow("no routes") << QStringList {} << QString();
}

void BroadcastAdaptersTest::route()
{
    QFETCH(QStringList, routes);
    QFETCH(QString, adapter);

    // A null and an empty QString compare equal, so either one passes where no adapter is
    // expected.
    QCOMPARE(BroadcastRouteAdapter(routeTable(routes)), adapter);
}

void BroadcastAdaptersTest::outcome_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("failed"); // "ADAPTER:REASON:ERRNO"
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text"); // the error or the warning

    const QString to = u"The request to 255.255.255.255 port 8002 "_s;
    QTest::newRow("through every adapter")
        << QStringList {u"eth0"_s, u"wlan0"_s} << QStringList {} << true << QString();
    // One adapter that sent is enough for success; the failures then become a warning that names
    // each adapter with its reason.
    QTest::newRow("through some") << QStringList {u"eth0"_s}
                                  << QStringList {u"wlan0:Operation not permitted:1"_s,
                                                  u"enx0:Network is unreachable:101"_s}
                                  << true
                                  << to
            + u"went out through eth0, but could not be sent through wlan0 (Operation not "
              "permitted), enx0 (Network is unreachable). Press Refresh to try again."_s;
    QTest::newRow("through none, one cause")
        << QStringList {} << QStringList {u"eth0:Operation not permitted:1"_s} << false
        << to
            + u"could not be sent through eth0 (Operation not permitted). A firewall on this "
              "computer refuses it. Let UDP out from port 1010 to port 8002, then press "
              "Refresh."_s;
    // Nothing failed here, yet nothing was sent either: two empty lists must give an error with
    // its own wording.
    QTest::newRow("no adapter") << QStringList {} << QStringList {} << false
                                << to
            + u"could not be sent: no network is connected (no network adapter is up, allows "
              "broadcasts and holds an IPv4 address). Connect this computer to the devices' "
              "network, then press Refresh."_s;
}

void BroadcastAdaptersTest::outcome()
{
    QFETCH(QStringList, sent);
    QFETCH(QStringList, failed);
    QFETCH(bool, ok);
    QFETCH(QString, text);

    QList<AdapterFailure> failures;
    // The reason is the text between the first two colons, so it must not contain a colon itself.
    for (const QString &failure : failed)
        failures.append({failure.section(u':', 0, 0), failure.section(u':', 1, 1),
                         failure.section(u':', 2).toInt()});
    const Outcome outcome = BroadcastOutcome(u"255.255.255.255 port 8002"_s, sent, failures);
    QCOMPARE(outcome.ok(), ok);
    // A failed comparison leaves the test function, so this line is reached only when the outcome
    // agrees with the row, and the matching text is read.
    QCOMPARE(ok ? outcome.warningText() : outcome.errorText(), text);
}

void BroadcastAdaptersTest::sendFailures_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("cause");

    const QString noRoute = u"No network is connected, or none has a route for it"_s;
    QTest::newRow("no route") << ENETUNREACH << noRoute;
    QTest::newRow("host unreachable") << EHOSTUNREACH << noRoute;
    QTest::newRow("network down") << ENETDOWN << noRoute;
    QTest::newRow("firewall") << EPERM << u"A firewall on this computer refuses it"_s;
    QTest::newRow("other") << ENOBUFS << QString::fromLocal8Bit(std::strerror(ENOBUFS));
    // With error number 0 there is no system text to use, so the message passed in by the caller
    // is expected.
    QTest::newRow("none known") << 0 << u"Unable to send a message"_s;
}

void BroadcastAdaptersTest::sendFailures()
{
    QFETCH(int, error);
    QFETCH(QString, cause);
    const QString text = SendFailureText(u"255.255.255.255"_s, Discovery::DevicePort, error,
                                         u"Unable to send a message"_s);
    QVERIFY2(text.startsWith(u"The request to 255.255.255.255 port 8002 could not be sent ("_s),
             qPrintable(text));
    QVERIFY2(text.contains(cause), qPrintable(text));
    // Case is ignored because the advice may begin a sentence or follow other words, as in "then
    // press Refresh".
    QVERIFY2(text.contains(u"press Refresh"_s, Qt::CaseInsensitive), qPrintable(text));
}

void BroadcastAdaptersTest::unfit_data()
{
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<QString>("why"); // empty: it can carry the request

    QTest::newRow("attached") << u"2 eth0 URB 192.168.1.5/24"_s << QString();
    QTest::newRow("loopback") << u"1 lo URL 127.0.0.1/8"_s
                              << u"is the loopback adapter, which stays inside this computer: "
                                 u"the request never goes through it to a device"_s;
    // This adapter lacks both U and R, and being down is the reason expected, ahead of the missing
    // link. The loopback row likewise lacks B but is reported as loopback.
    QTest::newRow("down") << u"3 eth1 B 10.0.0.2/24"_s << u"is down (ip link shows its state)"_s;
    QTest::newRow("no link") << u"3 eth1 UB 10.0.0.2/24"_s
                             << u"is not connected to a network (no cable, or no link)"_s;
    QTest::newRow("point to point") << u"4 tun0 URP 10.8.0.2/32"_s
                                    << u"does not carry broadcasts (a point-to-point link, such "
                                       u"as many VPNs)"_s;
    QTest::newRow("IPv6 only") << u"5 eth2 URB fe80::1/64"_s << u"holds no IPv4 address"_s;
}

void BroadcastAdaptersTest::unfit()
{
    // The same rule as the choice: an adapter is unfit exactly when it is never chosen.
    QFETCH(QString, adapter);
    QFETCH(QString, why);

    // The fetched string hides the helper of the same name, so the helper is called through the
    // global scope.
    const NetworkAdapter named = ::adapter(adapter);
    QCOMPARE(UnfitForBroadcast(named), why);
    QCOMPARE(ChooseBroadcastAdapters({named}, QString()).isEmpty(), !why.isEmpty());
}

QTEST_MAIN(BroadcastAdaptersTest)
#include "tst_broadcastadapters.moc"
