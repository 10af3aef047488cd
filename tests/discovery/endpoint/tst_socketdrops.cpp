/*
 * Checks three calculations against tables of plain values, without opening a socket: how many
 * datagrams a group lost, which value a named counter has in the system's text, and how many
 * broadcasts came between two readings. Qt Test pairs each function with the one of the same name
 * ending in _data and runs it once for each row. Rows mark an absent value with -1 or "-", which
 * the test functions translate to or from an empty optional. No state passes from one row to the
 * next.
 */
#include "discovery/endpoint/castcounters.h"
#include "discovery/endpoint/socketdrops.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The count of datagrams a group of sockets lost, each once, from what the system tells of its
// drops; and the system's counts of broadcasts that it rests on.
class SocketDropsTest : public QObject
{
    Q_OBJECT

private slots:
    void lostDatagrams_data();
    void lostDatagrams();
    void procNetCounter_data();
    void procNetCounter();
    void castsBetween_data();
    void castsBetween();
};

// A broadcast is copied to every socket of the group, so a plain sum of drops would count it
// several times. The expected losses therefore take the first socket's drops whole, and from each
// other socket only the drops that missed broadcast copies cannot explain.
void SocketDropsTest::lostDatagrams_data()
{
    // Four sockets, the first one first. settled: -1 where the socket still held datagrams;
    // arrived: -1 where the system gave no count of broadcasts.
    QTest::addColumn<QList<quint32>>("dropped");
    QTest::addColumn<QList<quint64>>("castsRead");
    // Where given, this is dropped plus castsRead, the most broadcasts that can have reached the
    // socket, since each copy was either read or dropped.
    QTest::addColumn<QList<int>>("settled");
    QTest::addColumn<int>("arrived");
    QTest::addColumn<qint64>("lost");

    QTest::newRow("unicast alone, dropped at every socket: the system's sum")
        << QList<quint32> {3, 5, 2, 4} << QList<quint64> {0, 0, 0, 0} << QList<int> {3, 5, 2, 4}
        << 0 << qint64(14);
    // The first socket's 13 drops count whole, as 3 + 10. Each other socket may have dropped all
    // 10 copies, which leaves 15 - 10, 12 - 10 and 14 - 10, so 24 in all.
    QTest::newRow("buffers full of unicast, then 10 broadcasts dropped at every socket")
        << QList<quint32> {13, 15, 12, 14} << QList<quint64> {0, 0, 0, 0}
        << QList<int> {13, 15, 12, 14} << 10 << qint64(3 + 10 + 5 + 2 + 4);
    // The third socket read 70 of the 100 broadcasts, so its 30 drops are the missing copies. The
    // fourth read none, and its 100 drops are explained the same way. Only the first socket's 40
    // remain.
    QTest::newRow("100 broadcasts alone: the copies the others dropped lose nothing")
        << QList<quint32> {40, 0, 30, 100} << QList<quint64> {60, 100, 70, 0}
        << QList<int> {100, 100, 100, 100} << 100 << qint64(40);
    // With all 5 copies read at each socket, no drop can be a broadcast, and the sum 2 + 3 + 0 + 1
    // stands.
    QTest::newRow("5 broadcasts read everywhere, then unicast dropped at the others")
        << QList<quint32> {2, 3, 0, 1} << QList<quint64> {5, 5, 5, 5} << QList<int> {7, 8, 5, 6}
        << 5 << qint64(6);
    // The third socket's settled count of 0 proves that no broadcast came, so all 11 drops were
    // separate datagrams.
    QTest::newRow("no system count: a socket that dropped and read nothing settles it")
        << QList<quint32> {4, 6, 0, 1} << QList<quint64> {0, 0, 0, 0} << QList<int> {4, 6, 0, 1}
        << -1 << qint64(11);
    // The smallest settled count is 1, so at most one broadcast came. One drop is taken off at
    // each socket but the first: 4, 6 - 1, 2 - 1 and 1 - 1.
    QTest::newRow("no system count, every socket dropped: one broadcast may explain the least")
        << QList<quint32> {4, 6, 2, 1} << QList<quint64> {0, 0, 0, 0} << QList<int> {4, 6, 2, 1}
        << -1 << qint64(4 + 5 + 1 + 0);
    QTest::newRow("a broadcast to another port counted too: one short at each other socket")
        << QList<quint32> {3, 5, 2, 4} << QList<quint64> {0, 0, 0, 0} << QList<int> {3, 5, 2, 4}
        << 1 << qint64(3 + 4 + 1 + 3);
    // Nothing limits the number of broadcasts here, so every drop at the other sockets may be a
    // copy of one already counted at the first.
    QTest::newRow("nothing settled and no system count: the first socket's drops alone")
        << QList<quint32> {3, 5, 2, 4} << QList<quint64> {0, 0, 0, 0} << QList<int> {-1, -1, -1, -1}
        << -1 << qint64(3);
    // The third socket's zeros must not be read as proof that no broadcast came. The system's
    // count of 2 applies: 3, 5 - 2, 0 and 4 - 2.
    QTest::newRow("a socket that still holds datagrams settles nothing")
        << QList<quint32> {3, 5, 0, 4} << QList<quint64> {0, 0, 0, 0} << QList<int> {3, 5, -1, 4}
        << 2 << qint64(3 + 3 + 0 + 2);
    QTest::newRow("one socket: all it dropped")
        << QList<quint32> {7} << QList<quint64> {2} << QList<int> {9} << 9 << qint64(7);
    QTest::newRow("no socket") << QList<quint32> {} << QList<quint64> {} << QList<int> {} << -1
                               << qint64(0);
}

void SocketDropsTest::lostDatagrams()
{
    QFETCH(QList<quint32>, dropped);
    QFETCH(QList<quint64>, castsRead);
    QFETCH(QList<int>, settled);
    QFETCH(int, arrived);
    QFETCH(qint64, lost);

    GroupDrops group;
    group.dropped.assign(dropped.cbegin(), dropped.cend());
    group.castsRead.assign(castsRead.cbegin(), castsRead.cend());
    // Zero is a real settled count and stays distinct from none; only a negative entry becomes an
    // empty optional.
    for (const int value : settled)
        group.castsSettled.push_back(value < 0 ? std::nullopt : std::optional<quint64>(value));
    if (arrived >= 0)
        group.castsArrived = quint64(arrived);
    QCOMPARE(LostDatagrams(group), lost);
}

void SocketDropsTest::procNetCounter_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value"); // "-": none

    // Each section is a line of names followed by a line of values, matched by position.
    // IgnoredMulti is the eighth name, so its value is the eighth number.
    const QByteArray snmp
        = "Ip: Forwarding DefaultTTL\nIp: 1 64\n"
          "Udp: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors "
          "InCsumErrors IgnoredMulti MemErrors\n"
          "Udp: 120 3 7 40 7 0 0 18446744073709551615 0\n"
          "UdpLite: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors "
          "InCsumErrors IgnoredMulti MemErrors\n"
          "UdpLite: 0 0 0 0 0 0 0 5 0\n";
    QTest::newRow("a counter in the middle") << snmp << "Udp"_ba
                                             << "RcvbufErrors"_ba
                                             << "7"_ba;
    QTest::newRow("the largest value") << snmp << "Udp"_ba
                                       << "IgnoredMulti"_ba
                                       << "18446744073709551615"_ba;
    // UdpLite must give its own eighth value, 5, and not that of the Udp section above it.
    QTest::newRow("a section whose name begins another's") << snmp << "UdpLite"_ba
                                                           << "IgnoredMulti"_ba
                                                           << "5"_ba;
    QTest::newRow("no such counter") << snmp << "Udp"_ba
                                     << "InBcastPkts"_ba
                                     << "-"_ba;
    QTest::newRow("no such section") << snmp << "IpExt"_ba
                                     << "InBcastPkts"_ba
                                     << "-"_ba;
    QTest::newRow("values missing") << "IpExt: InMcastPkts InBcastPkts\n"_ba
                                    << "IpExt"_ba
                                    << "InBcastPkts"_ba
                                    << "-"_ba;
    // The one value belongs to InMcastPkts; it must not be taken for the second name.
    QTest::newRow("fewer values than names") << "IpExt: InMcastPkts InBcastPkts\nIpExt: 4\n"_ba
                                             << "IpExt"_ba
                                             << "InBcastPkts"_ba
                                             << "-"_ba;
    QTest::newRow("a value that is no number") << "IpExt: InMcastPkts InBcastPkts\nIpExt: 4 x9\n"_ba
                                               << "IpExt"_ba
                                               << "InBcastPkts"_ba
                                               << "-"_ba;
    // This is 2^64, one more than quint64 holds. The result must be none, not a number wrapped
    // round to 0.
    QTest::newRow("a value past the largest")
        << "IpExt: InBcastPkts\nIpExt: 18446744073709551616\n"_ba
        << "IpExt"_ba
        << "InBcastPkts"_ba
        << "-"_ba;
    QTest::newRow("the last line without its line feed")
        << "IpExt: InMcastPkts InBcastPkts\nIpExt: 4 9"_ba
        << "IpExt"_ba
        << "InBcastPkts"_ba
        << "9"_ba;
}

void SocketDropsTest::procNetCounter()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);

    const std::optional<quint64> counter
        = ProcNetCounter(std::string_view(text.constData(), size_t(text.size())),
                         section.toStdString(), name.toStdString());
    // Comparing as decimal text lets one column hold both the full quint64 range and "-" for none.
    QCOMPARE(counter ? QByteArray::number(*counter) : "-"_ba, value);
}

void SocketDropsTest::castsBetween_data()
{
    QTest::addColumn<quint64>("receivedBefore");
    QTest::addColumn<quint64>("ignoredBefore");
    QTest::addColumn<quint64>("receivedAfter");
    QTest::addColumn<quint64>("ignoredAfter");
    QTest::addColumn<qint64>("casts"); // -1: none

    // 130 - 100 received less 45 - 40 ignored leaves 25.
    QTest::newRow("those that found no socket are left out")
        << quint64(100) << quint64(40) << quint64(130) << quint64(45) << qint64(25);
    QTest::newRow("nothing came") << quint64(7) << quint64(7) << quint64(7) << quint64(7)
                                  << qint64(0);
    // Two received and three ignored would give -1, which unsigned arithmetic would turn into a
    // huge count, so none is expected.
    QTest::newRow("more ignored than received")
        << quint64(10) << quint64(0) << quint64(12) << quint64(3) << qint64(-1);
    QTest::newRow("a count that went back")
        << quint64(10) << quint64(5) << quint64(9) << quint64(5) << qint64(-1);
}

void SocketDropsTest::castsBetween()
{
    QFETCH(quint64, receivedBefore);
    QFETCH(quint64, ignoredBefore);
    QFETCH(quint64, receivedAfter);
    QFETCH(quint64, ignoredAfter);
    QFETCH(qint64, casts);

    const std::optional<quint64> between
        = CastsBetween({receivedBefore, ignoredBefore}, {receivedAfter, ignoredAfter});
    // None and zero are different answers: zero says that nothing came, none that the readings
    // give no usable count.
    if (casts < 0)
        QCOMPARE(between, std::nullopt);
    else
        QCOMPARE(between, std::optional<quint64>(quint64(casts)));
}

QTEST_APPLESS_MAIN(SocketDropsTest)
#include "tst_socketdrops.moc"
