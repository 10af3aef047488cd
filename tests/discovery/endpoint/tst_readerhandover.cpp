#include "discovery/common/systemerror.h"
#include "discovery/endpoint/datagramreader.h"
#include "discovery/privilege/portgroup.h"
#include "support/privatenetwork.h"
#include "support/trycompare.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A port of its own, so that nothing else the network's tests bind gets in the way.
constexpr int GroupPort = 4010;

// The owner's side of a reader: a group of sockets bound to one port as the endpoint binds it,
// the reader on them, and what the owner has taken so far.
struct ReaderOwner
{
    QObject owner;
    QUdpSocket socket;
    std::unique_ptr<DatagramReader> reader; // ends before the socket it reads is closed
    int arrivedCalls = 0;
    QStringList taken; // each datagram as "sender payload"
    qsizetype owed = 0; // the cost of what was taken and not yet released

    Outcome start()
    {
        std::vector<int> sockets(size_t(DatagramReader::GroupSize), -1);
        if (const int error = BindPortGroup(GroupPort, int(sockets.size()), sockets.data()))
            return Outcome::failure(
                u"Port %1 cannot be bound: %2."_s.arg(GroupPort).arg(SystemErrorText(error)));
        std::vector<Descriptor> others;
        for (size_t i = 1; i < sockets.size(); ++i)
            others.emplace_back(sockets[i]);
        if (!socket.setSocketDescriptor(sockets[0], QAbstractSocket::BoundState))
            return Outcome::failure(socket.errorString());
        reader = std::make_unique<DatagramReader>(
            socket, std::move(others), &owner, [this] { ++arrivedCalls; }, std::nullopt);
        return reader->start();
    }

    void take(bool willTakeAgain)
    {
        for (const DatagramBatch &batch : reader->take(willTakeAgain)) {
            for (const DatagramBatch::Datagram &datagram : batch.datagrams)
                taken.append(
                    QHostAddress(datagram.sender).toString() + u' '
                    + QString::fromLatin1(batch.bytes.sliced(datagram.offset, datagram.size)));
            owed += batch.heldCost();
        }
    }
};

// Devices' sockets, each on a port of its own, so that the system spreads what they send over
// the group's sockets.
class Senders
{
public:
    explicit Senders(int count)
    {
        for (int i = 0; i < count; ++i) {
            Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(PrivateNetwork::deviceAddress(i % 4).toIPv4Address());
            if (::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address)
                == 0)
                m_sockets.push_back(std::move(socket));
        }
    }
    int count() const { return int(m_sockets.size()); }
    static QString address(int sender)
    {
        return PrivateNetwork::deviceAddress(sender % 4).toString();
    }

    bool send(int sender, const QByteArray &payload) const
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(GroupPort);
        to.sin_addr.s_addr = htonl(PrivateNetwork::ScannerAddress.toIPv4Address());
        return ::sendto(m_sockets[size_t(sender)].get(), payload.constData(),
                        size_t(payload.size()), 0, reinterpret_cast<const sockaddr *>(&to),
                        sizeof to)
            == payload.size();
    }

private:
    std::vector<Descriptor> m_sockets;
};

} // namespace

// The hand-over between the reader's thread and its owner's: what the reader hands over, the
// owner takes once, in order, and the room it releases is the reader's again.
//
// The owner's calls touch what the reader's thread touches too, each under the reader's lock.
// ThreadSanitizer sees a call that left the lock out only where it meets the reader's thread
// with no other call of the owner's in between, whose lock would order the two. The first test
// makes each call the first after a hand-over in turn, however the threads are scheduled; the
// second has both threads at the shared state at once, without pause.
class ReaderHandOverTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachCallFirstAfterHandOver();
    void takingWhileTheReaderReads();
};

void ReaderHandOverTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void ReaderHandOverTest::eachCallFirstAfterHandOver()
{
    // One datagram a round. The owner waits for the reader's call through the event loop, which
    // orders nothing for ThreadSanitizer, and then makes its three calls, a different one first
    // each round: that one is the first to touch what the reader has just touched.
    ReaderOwner r;
    const Outcome started = r.start();
    QVERIFY2(started.ok(), qPrintable(started.errorText()));
    const Senders senders(4);
    QCOMPARE(senders.count(), 4);
    r.take(false); // nothing yet; the first hand-over calls `arrived`

    qsizetype owedBefore = 0; // taken in earlier rounds
    const std::array<std::function<void()>, 3> calls {
        [&] { r.take(false); },
        [&] { QCOMPARE(r.reader->droppedCount(), 0); },
        [&] {
            r.reader->release(owedBefore);
            r.owed -= owedBefore;
        },
    };
    constexpr int Rounds = 30;
    for (int round = 0; round < Rounds; ++round) {
        const int sender = round % senders.count();
        const QByteArray payload = "round " + QByteArray::number(round);
        QVERIFY(senders.send(sender, payload));
        const int callsBefore = r.arrivedCalls;
        QVERIFY2(waitThroughEventLoop([&] { return r.arrivedCalls > callsBefore; }, 30000),
                 qPrintable(u"Round %1: the reader never called; taken so far: %2"_s.arg(round).arg(
                     r.taken.join(u", "_s))));
        owedBefore = r.owed;
        for (size_t c = 0; c < calls.size(); ++c)
            calls[(size_t(round) + c) % calls.size()]();
        if (QTest::currentTestFailed())
            return;
        // Exactly this round's datagram, once, and one call for it.
        QCOMPARE(r.taken.size(), round + 1);
        QCOMPARE(r.taken.last(), Senders::address(sender) + u" "_s + QString::fromLatin1(payload));
        QCOMPARE(r.arrivedCalls, callsBefore + 1);
    }
}

void ReaderHandOverTest::takingWhileTheReaderReads()
{
    // Bursts from many senders, spread over the group's sockets, while the owner takes and
    // releases as fast as it can: the reader's thread and the owner's work on the shared state
    // at once. Everything arrives once, in the order sent.
    ReaderOwner r;
    const Outcome started = r.start();
    QVERIFY2(started.ok(), qPrintable(started.errorText()));
    const Senders senders(16);
    QCOMPARE(senders.count(), 16);
    constexpr int Count = 4000;
    constexpr int Burst = 64; // far less than the group's buffers hold
    QStringList expected;
    const QDeadlineTimer liveness(60000);
    for (int sent = 0; sent < Count && !liveness.hasExpired();) {
        for (int i = 0; i < Burst && sent < Count; ++i, ++sent) {
            const QByteArray payload = QByteArray::number(sent);
            QVERIFY(senders.send(sent % senders.count(), payload));
            expected.append(Senders::address(sent % senders.count()) + u' '
                            + QString::fromLatin1(payload));
        }
        while (r.taken.size() < sent && !liveness.hasExpired()) {
            r.take(true);
            r.reader->release(std::exchange(r.owed, 0));
            QCOMPARE(r.reader->droppedCount(), 0);
            std::this_thread::yield();
        }
    }
    QVERIFY2(r.taken.size() == Count,
             qPrintable(u"%1 of %2 datagrams taken in 60 s; the reader counts %3 dropped"_s
                            .arg(r.taken.size())
                            .arg(Count)
                            .arg(r.reader->droppedCount())));
    for (int i = 0; i < Count; ++i)
        QCOMPARE(r.taken[i], expected[i]);
}

QTEST_GUILESS_MAIN(ReaderHandOverTest)
#include "tst_readerhandover.moc"
