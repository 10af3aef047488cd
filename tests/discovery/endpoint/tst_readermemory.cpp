#include "discovery/endpoint/datagramreader.h"
#include "discovery/endpoint/udpendpoint.h"
#include "support/flood.h"
#include "support/privatenetwork.h"
#include "support/trycompare.h"
#include "support/udpcounters.h"

#include <QDeadlineTimer>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr qsizetype Largest = 65507;
// Enough of the largest datagrams to fill what the reader may hold many times over.
constexpr qint64 RaisedWhileRunning = 2000;

QString megabytes(qsizetype bytes)
{
    return QString::number(double(bytes) / (1024 * 1024), 'f', 3) + u" MiB"_s;
}

} // namespace

// What the reader holds for datagrams of the largest size while floods of them come faster than
// it may take them: never more than the bound the documentation gives, by the reader's own
// count of every block it holds, whether the owner is held busy or takes as fast as it can.
class ReaderMemoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void largestFlood_data();
    void largestFlood();
};

void ReaderMemoryTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void ReaderMemoryTest::largestFlood_data()
{
    QTest::addColumn<bool>("ownerBusy");
    QTest::addColumn<int>("senders");
    // The reader at its limit, the sockets overflowing behind it.
    QTest::newRow("owner busy, eight senders") << true << 8;
    // Room again at every release: the reads, the merge and its hand-over at full speed, with
    // the sockets of the group filling unevenly.
    QTest::newRow("owner running, eight senders") << false << 8;
    QTest::newRow("owner running, one sender") << false << 1;
}

void ReaderMemoryTest::largestFlood()
{
    QFETCH(bool, ownerBusy);
    QFETCH(int, senders);

    UDPEndpoint endpoint;
    qint64 raised = 0;
    connect(&endpoint, &UDPEndpoint::DatagramArrived, this, [&] {
        ++raised;
        endpoint.ReceiveText(); // as the window reads each one
    });
    endpoint.SetRemoteHost(u"255.255.255.255"_s);
    endpoint.SetRemotePort(Discovery::DevicePort);
    const Outcome bound = endpoint.BindLocalPort(Discovery::ScannerPort);
    QVERIFY2(bound.ok(), qPrintable(bound.errorText()));
    const qint64 droppedBefore = receiveBufferErrors();

    // From addresses of their own, which the system spreads over the sockets of the group.
    const QByteArray payload(Largest, 'x');
    std::vector<std::unique_ptr<Flood>> floods;
    for (int i = 0; i < senders; ++i) {
        floods.push_back(std::make_unique<Flood>(
            qPrintable(PrivateNetwork::deviceAddress(i).toString()), payload));
        QVERIFY(floods.back()->isFlooding());
    }
    const auto seen = [&] {
        return u"held at most %1 (bound %2), %3 raised, %4 dropped by the system"_s
            .arg(megabytes(endpoint.readerHeldPeak()), megabytes(DatagramReader::HeldBound))
            .arg(raised)
            .arg(receiveBufferErrors() - droppedBefore);
    };

    if (ownerBusy) {
        // No event loop on this thread: the reader takes until it holds its limit, and the
        // sockets' buffers then overflow behind it.
        const auto full = [&] {
            return endpoint.readerHeldPeak()
                >= DatagramReader::HeldBytesLimit - DatagramReader::LargestDatagramCost
                && receiveBufferErrors() > droppedBefore;
        };
        const QDeadlineTimer liveness(120s);
        while (!full() && !liveness.hasExpired())
            std::this_thread::sleep_for(1ms);
        QVERIFY2(full(), qPrintable(u"the reader never reached its limit in 120 s: "_s + seen()));
        QCOMPARE(raised, 0);
    } else {
        TRY_COMPARE_TELLING(raised >= RaisedWhileRunning, true, 120000, seen());
    }
    floods.clear();
    const qsizetype peak = endpoint.readerHeldPeak();
    qInfo("%s", qPrintable(seen()));
    QVERIFY2(peak <= DatagramReader::HeldBound, qPrintable(seen()));
}

QTEST_GUILESS_MAIN(ReaderMemoryTest)
#include "tst_readermemory.moc"
