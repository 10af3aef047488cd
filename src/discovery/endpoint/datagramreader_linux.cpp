#include "datagramreader.h"

#include "arrivalmerge.h"
#include "messageslots.h"

#include "common/systemerror.h"
#include "privilege/privilegedbind.h"

#include <QObject>
#include <QUdpSocket>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The bytes of one batch stay below this where the datagrams allow: a size the allocator
// keeps and reuses.
constexpr qsizetype BatchBytes = 96 * 1024;
// What the merge may hold back, waiting for a socket to catch up, before it lets go of its
// datagrams in the order it has: only a flood that fills every socket's buffer comes near. One
// read adds at most MessageSlots::Count datagrams to it.
constexpr qsizetype MergeLimit = DatagramReader::HeldBytesLimit / 2;
// How long a bind waits at most for the reader to set out.
constexpr auto ReaderStartLimit = std::chrono::milliseconds(100);
// Once the socket has run dry, the reader naps this long, in short naps, before it sleeps.
constexpr auto NappingBeforeSleep = std::chrono::milliseconds(2);
constexpr auto Nap = std::chrono::microseconds(20);

} // namespace

// As many as the helper binds, so that a group bound either way reads alike.
const int DatagramReader::GroupSize = HelperSocketCount;

// The Linux variant: a thread of the reader's own sleeps until a socket of the group is
// readable, then takes every waiting datagram, a batch per system call and socket in turn,
// merges them in order of arrival and hands the merged batches over under a lock. It touches no
// Qt object.
struct DatagramReader::Private
{
    Private(int first, std::vector<Descriptor> others, QObject *owner,
            std::function<void()> arrived)
        : others(std::move(others))
        , owner(owner)
        , arrived(std::move(arrived))
    {
        descriptors.push_back(first);
        for (const Descriptor &other : this->others)
            descriptors.push_back(other.get());
        droppedBy.resize(descriptors.size());
    }

    const std::vector<Descriptor> others;
    std::vector<int> descriptors; // the group, the owner's socket first
    QObject *const owner;
    const std::function<void()> arrived;

    std::thread thread;
    int wake = -1; // an eventfd that wakes the thread from poll(2) to end
    std::atomic<bool> stopping = false;

    // Shared with the thread under `lock`.
    mutable std::mutex lock;
    std::condition_variable handedOver; // the owner waits for batches
    std::condition_variable released; // the thread waits for room
    std::condition_variable readingStarted;
    bool reading = false; // the thread has set out to read
    QList<DatagramBatch> incoming;
    bool arrivedDue = true; // the owner has taken everything: the next batch calls `arrived`
    qsizetype heldBytes = 0; // handed over and not yet released by the owner
    qsizetype merging = 0; // what the merge holds back, as the thread last said
    qint64 dropped = 0; // the system's count, as the datagrams read and the sockets tell it

    // The thread's own: each socket's count of its drops so far.
    std::vector<quint32> droppedBy;

    void readLoop();
    bool readWaiting(MessageSlots &received, ArrivalMerge &merge);
    bool waitForRoom(qsizetype merging);
    void handOver(QList<DatagramBatch> &&batches);
    void noteDrops();
    qint64 droppedTotal() const;
};

DatagramReader::DatagramReader(QUdpSocket &socket, std::vector<Descriptor> others, QObject *owner,
                               std::function<void()> arrived)
    : d(std::make_unique<Private>(int(socket.socketDescriptor()), std::move(others), owner,
                                  std::move(arrived)))
{ }

DatagramReader::~DatagramReader()
{
    if (d->thread.joinable()) {
        {
            const std::lock_guard lock(d->lock);
            d->stopping = true;
        }
        d->released.notify_one();
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(d->wake, &one, sizeof one);
        d->thread.join();
    }
    if (d->wake >= 0)
        ::close(d->wake);
}

Outcome DatagramReader::start()
{
    for (size_t i = 0; i < d->descriptors.size(); ++i) {
        const int descriptor = d->descriptors[i];
        // Every datagram then tells how many the system has dropped at its socket so far, and
        // when it was received, which orders the datagrams of different sockets.
        if (!CountDropsPerDatagram(descriptor))
            qWarning("Lost datagrams cannot be counted: %s",
                     qUtf8Printable(SystemErrorText(errno)));
        if (!StampArrivals(descriptor))
            qWarning("Datagrams are ordered as read, not as received: %s",
                     qUtf8Printable(SystemErrorText(errno)));
        // Every socket of the group receives a copy of a broadcast; the first one keeps it.
        if (i > 0 && !TellDestination(descriptor))
            return Outcome::failure(
                u"The socket cannot be read: %1."_s.arg(SystemErrorText(errno)));
    }
    d->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wake < 0)
        return Outcome::failure(u"The socket cannot be read: %1."_s.arg(SystemErrorText(errno)));
    try {
        d->thread = std::thread([this] { d->readLoop(); });
    } catch (const std::system_error &error) {
        return Outcome::failure(
            u"The socket cannot be read: %1."_s.arg(QString::fromLocal8Bit(error.what())));
    }
    ::pthread_setname_np(d->thread.native_handle(), "udp-reader");
    // The request goes out right after the bind, and its answers may come within
    // microseconds: the thread must be reading by then, not still waiting for a CPU that this
    // thread goes on using.
    std::unique_lock lock(d->lock);
    d->readingStarted.wait_for(lock, ReaderStartLimit, [this] { return d->reading; });
    return Outcome::success();
}

QList<DatagramBatch> DatagramReader::take(bool willTakeAgain)
{
    const std::lock_guard lock(d->lock);
    d->arrivedDue = !willTakeAgain;
    return std::exchange(d->incoming, {});
}

bool DatagramReader::waitForMore(std::chrono::nanoseconds limit)
{
    if (limit <= limit.zero())
        return false;
    std::unique_lock lock(d->lock);
    return d->handedOver.wait_for(lock, limit, [this] { return !d->incoming.isEmpty(); });
}

void DatagramReader::release(qsizetype bytes)
{
    if (bytes <= 0)
        return;
    bool roomAgain = false;
    {
        const std::lock_guard lock(d->lock);
        const qsizetype room = HeldBytesLimit - d->merging;
        roomAgain = d->heldBytes >= room;
        d->heldBytes -= bytes;
        roomAgain = roomAgain && d->heldBytes < room;
    }
    if (roomAgain)
        d->released.notify_one();
}

qint64 DatagramReader::droppedCount() const
{
    const std::lock_guard lock(d->lock);
    return d->dropped;
}

void DatagramReader::Private::readLoop()
{
    MessageSlots received;
    ArrivalMerge merge(int(descriptors.size()));
    {
        const std::lock_guard guard(lock);
        reading = true;
    }
    readingStarted.notify_one();
    while (!stopping) {
        // After the socket has run dry the reader naps for a while before it sleeps: a burst
        // has gaps of microseconds, and a thread woken from a long sleep may wait milliseconds
        // for a CPU, in which a small receive buffer overflows; one back from a short nap is
        // let in at once.
        const auto nappingEnd = std::chrono::steady_clock::now() + NappingBeforeSleep;
        int timeout = 0;
        std::vector<pollfd> watched;
        for (const int descriptor : descriptors)
            watched.push_back(pollfd {descriptor, POLLIN, 0});
        watched.push_back(pollfd {wake, POLLIN, 0});
        while (true) {
            const int ready = ::poll(watched.data(), watched.size(), timeout);
            if (ready < 0 && errno != EINTR) {
                qWarning("The endpoint's reader stops: %s", qUtf8Printable(SystemErrorText(errno)));
                return;
            }
            if (watched.back().revents != 0)
                return;
            if (ready > 0)
                break;
            if (timeout == 0 && std::chrono::steady_clock::now() >= nappingEnd)
                timeout = -1; // nothing came: sleep until something does
            else if (timeout == 0)
                std::this_thread::sleep_for(Nap);
        }
        if (!readWaiting(received, merge))
            return;
    }
}

// Takes every datagram waiting in the sockets, as long as there is room, and hands over what
// is in order. False once the reader is to stop.
bool DatagramReader::Private::readWaiting(MessageSlots &received, ArrivalMerge &merge)
{
    std::vector<pollfd> watched;
    for (const int descriptor : descriptors)
        watched.push_back(pollfd {descriptor, POLLIN, 0});
    while (true) {
        // One look at every socket, the time taken before it: whatever a socket found empty
        // receives later was received after that time.
        const qint64 lookedAt = RealTimeNs();
        if (::poll(watched.data(), watched.size(), 0) < 0) {
            if (errno == EINTR)
                continue;
            return true; // the reader's own poll(2) reports it
        }
        bool readAny = false;
        for (size_t s = 0; s < descriptors.size(); ++s) {
            if ((watched[s].revents & POLLIN) == 0) {
                merge.seenEmpty(int(s), lookedAt);
                continue;
            }
            // A flood that fills every buffer while one socket lags gets bounded memory before
            // order: the merge lets go of what it holds in the order it has.
            if (merge.heldBytes() >= MergeLimit)
                handOver(merge.takeReady(BatchBytes, true));
            if (!waitForRoom(merge.heldBytes()))
                return false;
            const int count = received.receive(descriptors[s]);
            if (count == 0) {
                merge.seenEmpty(int(s), lookedAt);
                continue;
            }
            readAny = true;
            for (int i = 0; i < count; ++i) {
                droppedBy[s] = received.dropCount(i).value_or(droppedBy[s]);
                if (s > 0 && received.sentToMany(i))
                    continue; // a copy of what the first socket receives too
                const std::optional<quint32> sender = received.sender(i);
                merge.add(int(s), received.data(i), received.size(i), sender.value_or(0),
                          sender.has_value(), received.receivedNs(i).value_or(lookedAt));
            }
        }
        // Once every socket was found empty, nothing held can be overtaken any more.
        handOver(merge.takeReady(BatchBytes, !readAny));
        if (!readAny) {
            noteDrops();
            return true;
        }
    }
}

// Waits while the owner holds as much as it may, with what the merge holds back; false once
// the reader is to stop.
bool DatagramReader::Private::waitForRoom(qsizetype merging)
{
    std::unique_lock guard(lock);
    this->merging = merging;
    released.wait(guard, [this] { return stopping || heldBytes + this->merging < HeldBytesLimit; });
    return !stopping;
}

qint64 DatagramReader::Private::droppedTotal() const
{
    qint64 total = 0;
    for (const quint32 drops : droppedBy)
        total += drops;
    return total;
}

// A datagram tells the drops before it was queued; once the socket is empty, the socket itself
// tells those after the last one, which no datagram may ever tell.
void DatagramReader::Private::noteDrops()
{
    for (size_t s = 0; s < descriptors.size(); ++s)
        droppedBy[s] = std::max(droppedBy[s], DropCountOfSocket(descriptors[s]).value_or(0));
    const qint64 drops = droppedTotal();
    bool callArrived = false;
    {
        const std::lock_guard guard(lock);
        if (drops <= dropped)
            return;
        dropped = drops;
        callArrived = std::exchange(arrivedDue, false);
    }
    if (callArrived)
        QMetaObject::invokeMethod(owner, arrived, Qt::QueuedConnection);
}

void DatagramReader::Private::handOver(QList<DatagramBatch> &&batches)
{
    if (batches.isEmpty())
        return;
    const qint64 droppedSoFar = droppedTotal();
    bool callArrived = false;
    {
        const std::lock_guard guard(lock);
        for (DatagramBatch &batch : batches) {
            heldBytes += batch.heldCost();
            incoming.append(std::move(batch));
        }
        dropped = std::max(dropped, droppedSoFar);
        callArrived = std::exchange(arrivedDue, false);
    }
    handedOver.notify_one();
    if (callArrived)
        QMetaObject::invokeMethod(owner, arrived, Qt::QueuedConnection);
}
