#include "discovery/endpoint/datagramreader_linux_p.h"

#include "discovery/endpoint/messageslots.h"

#include "discovery/common/systemerror.h"
#include "discovery/privilege/privilegedbind.h"

#include <QObject>
#include <QUdpSocket>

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

#if defined(__SANITIZE_THREAD__)
#define VANTREL_THREAD_SANITIZER
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_THREAD_SANITIZER
#endif
#endif
#ifdef VANTREL_THREAD_SANITIZER
// ThreadSanitizer's run-time has these; its headers do not declare them.
extern "C" void AnnotateIgnoreWritesBegin(const char *file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char *file, int line);
#endif

using namespace Qt::StringLiterals;

namespace {

// How long a bind waits at most for the reader to set out.
constexpr auto ReaderStartLimit = std::chrono::milliseconds(100);

} // namespace

// As many as the helper binds, so that a group bound either way reads alike.
const int DatagramReader::GroupSize = HelperSocketCount;

DatagramReader::DatagramReader(QUdpSocket &socket, std::vector<Descriptor> others, QObject *owner,
                               std::function<void()> arrived,
                               std::optional<CastCounters> castsBefore)
    : d(std::make_unique<Private>(int(socket.socketDescriptor()), std::move(others), owner,
                                  std::move(arrived), castsBefore))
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
        // Every socket of the group receives a copy of a broadcast; the first one keeps it. The
        // destination also names the adapter, which the first socket needs only for telling,
        // and says which datagrams are broadcasts, whose drops are counted apart (LostDatagrams).
        if (!TellDestination(descriptor) && i > 0)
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

qsizetype DatagramReader::heldPeak() const
{
    return d->heldPeak.load(std::memory_order_relaxed);
}

qint64 DatagramReader::droppedCount() const
{
    const std::lock_guard lock(d->lock);
    return d->dropped;
}

// Waits while the owner holds as much as it may, with what the merge holds back; then gives the
// room left, or 0 once the reader is to stop.
qsizetype DatagramReader::Private::waitForRoom(qsizetype merging)
{
    std::unique_lock guard(lock);
    this->merging = merging;
    released.wait(guard, [this] { return stopping || heldBytes + this->merging < HeldBytesLimit; });
    heldSeen = heldBytes;
    return stopping ? 0 : HeldBytesLimit - heldBytes - this->merging;
}

void DatagramReader::Private::noteHeld(qsizetype bytes)
{
    if (bytes > heldPeak.load(std::memory_order_relaxed))
        heldPeak.store(bytes, std::memory_order_relaxed);
}

// While datagrams are still being read, the sockets' counts belong to different moments: only
// the first socket's drops are certain losses then.
qint64 DatagramReader::Private::droppedTotal() const
{
    return LostDatagrams(GroupDrops {droppedBy, castsReadBy, {}, std::nullopt});
}

// A datagram tells the drops before it was queued; once the sockets are empty, each socket
// itself tells those after its last one, which no datagram may ever tell. Where the count then
// depends on how many broadcasts came, the system's count of them is read (seldom: only once
// every socket has dropped or read one).
void DatagramReader::Private::noteDrops()
{
    GroupDrops group;
    for (size_t s = 0; s < descriptors.size(); ++s) {
        if (const std::optional<SocketQueue> queue = QueueOfSocket(descriptors[s]))
            droppedBy[s] = std::max(droppedBy[s], queue->dropped);
    }
    group.dropped = droppedBy;
    group.castsRead = castsReadBy;
    // Taken after the counts above, from sockets that hold nothing: every broadcast that had
    // come by then was read from such a socket or dropped there.
    group.castsSettled.resize(descriptors.size());
    for (size_t s = 0; s < descriptors.size(); ++s) {
        const std::optional<SocketQueue> queue = QueueOfSocket(descriptors[s]);
        if (queue && queue->heldBytes == 0)
            group.castsSettled[s] = quint64(queue->dropped) + castsReadBy[s];
    }
    qint64 drops = LostDatagrams(group);
    GroupDrops withoutCasts = group;
    withoutCasts.castsArrived = 0;
    if (castsBefore && LostDatagrams(withoutCasts) > drops) {
        if (const std::optional<CastCounters> after = CastCountersAfter())
            group.castsArrived = CastsBetween(*castsBefore, *after);
        drops = LostDatagrams(group);
    }
    bool callArrived = false;
    {
        const std::lock_guard guard(lock);
        if (drops <= dropped)
            return;
        dropped = drops;
        callArrived = std::exchange(arrivedDue, false);
    }
    if (callArrived)
        postArrived();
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
        heldSeen = heldBytes;
        dropped = std::max(dropped, droppedSoFar);
        callArrived = std::exchange(arrivedDue, false);
    }
    handedOver.notify_one();
    if (callArrived)
        postArrived();
}

// Qt's event queue hands the posted call to the owner's thread under a lock of its own, which
// ThreadSanitizer cannot see in an uninstrumented Qt: the call's memory, written here and read
// there, would look shared without a lock. The sanitizer passes over what this thread touches
// while it posts, which is that memory and `owner` and `arrived`, which never change: what the
// threads share is handed over under `lock` before, and stays watched.
void DatagramReader::Private::postArrived()
{
#ifdef VANTREL_THREAD_SANITIZER
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
    QMetaObject::invokeMethod(owner, arrived, Qt::QueuedConnection);
#ifdef VANTREL_THREAD_SANITIZER
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
}
