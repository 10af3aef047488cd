#include "discovery/endpoint/arrivalmerge.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Datagrams of three sockets put back in order of arrival, from made-up times of receipt.
class ArrivalMergeTest : public QObject
{
    Q_OBJECT

private slots:
    void order_data();
    void order();
    void batchesStayBounded();
};

void ArrivalMergeTest::order_data()
{
    // Steps, each one of: "S@T" a datagram read from socket S received at T (its payload is
    // "S@T"); "S empty@T" socket S seen empty by a look that began at T; "take" and "all" what
    // takeReady gives, without and with `all`, as the payloads in order ("-": nothing).
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("nothing held back once every socket was seen empty")
        << QStringList {u"0@10"_s,
                        u"1@5"_s,
                        u"2@7"_s,
                        u"0 empty@20"_s,
                        u"1 empty@20"_s,
                        u"2 empty@20"_s,
                        u"take 1@5 2@7 0@10"_s};
    QTest::newRow("a socket not seen since holds back what is newer") << QStringList {
        u"0@10"_s,       u"0@30"_s,           u"1@20"_s,       u"1 empty@40"_s, u"take -"_s,
        u"2 empty@25"_s, u"take 0@10 1@20"_s, u"2 empty@50"_s, u"0 empty@50"_s, u"take 0@30"_s};
    QTest::newRow("a later datagram of a socket vouches for its earlier ones") << QStringList {
        u"0@10"_s, u"1@15"_s, u"2@12"_s, u"take 0@10"_s, u"2@40"_s, u"0@50"_s, u"take 2@12 1@15"_s};
    QTest::newRow("a look that began before a datagram does not vouch for it")
        << QStringList {u"0 empty@100"_s, u"2 empty@100"_s, u"1@99"_s,        u"1@101"_s,
                        u"take 1@99"_s,   u"0 empty@200"_s, u"2 empty@200"_s, u"take 1@101"_s};
    QTest::newRow("all gives everything, oldest first") << QStringList {
        u"0@30"_s, u"1@10"_s, u"1@40"_s, u"2@20"_s, u"all 1@10 2@20 0@30 1@40"_s, u"take -"_s};
    QTest::newRow("a socket's own order stands, even where its times disagree")
        << QStringList {u"0@20"_s, u"0@10"_s, u"1@15"_s, u"all 1@15 0@20 0@10"_s};
}

void ArrivalMergeTest::order()
{
    QFETCH(QStringList, steps);
    ArrivalMerge merge(3);
    qsizetype added = 0;
    for (const QString &step : std::as_const(steps)) {
        const QStringList words = step.split(u' ');
        if (words[0] == u"take"_s || words[0] == u"all"_s) {
            QStringList taken;
            for (const DatagramBatch &batch : merge.takeReady(1024, words[0] == u"all"_s)) {
                for (const DatagramBatch::Datagram &datagram : batch.datagrams)
                    taken.append(
                        QString::fromLatin1(batch.bytes.sliced(datagram.offset, datagram.size)));
                added -= batch.datagrams.size();
            }
            const QStringList expected = words[1] == u"-"_s ? QStringList() : words.mid(1);
            QVERIFY2(taken == expected, qPrintable(step + u": "_s + taken.join(u' ')));
            continue;
        }
        const int socket = words[0].section(u'@', 0, 0).toInt();
        const qint64 ns = step.section(u'@', 1).toLongLong();
        if (words.size() == 2) {
            merge.seenEmpty(socket, ns);
        } else {
            const QByteArray payload = step.toLatin1();
            merge.add(socket, payload.constData(), payload.size(), quint32(socket), true, ns);
            ++added;
        }
    }
    QCOMPARE(merge.heldBytes() == 0, added == 0);
}

void ArrivalMergeTest::batchesStayBounded()
{
    // Many small datagrams share batches of about the size asked for; a larger one has its own.
    ArrivalMerge merge(2);
    const QByteArray small(100, 's');
    const QByteArray large(5000, 'l');
    for (int i = 0; i < 50; ++i)
        merge.add(i % 2, small.constData(), small.size(), 0, true, i);
    merge.add(0, large.constData(), large.size(), 0, true, 50);
    const QList<DatagramBatch> batches = merge.takeReady(1000, true);
    qsizetype datagrams = 0;
    for (const DatagramBatch &batch : batches) {
        QVERIFY(batch.bytes.size() <= 1000 || batch.datagrams.size() == 1);
        QVERIFY(batch.bytes.capacity() < 2 * std::max<qsizetype>(batch.bytes.size(), 1000));
        datagrams += batch.datagrams.size();
    }
    QCOMPARE(datagrams, 51);
    QCOMPARE(batches.last().bytes, large);
    QCOMPARE(merge.heldBytes(), 0);
}

QTEST_APPLESS_MAIN(ArrivalMergeTest)
#include "tst_arrivalmerge.moc"
