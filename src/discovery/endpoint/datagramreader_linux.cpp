#include "datagramreader.h"

#include "messageslots.h"

#include "common/systemerror.h"

#include <QObject>
#include <QUdpSocket>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The bytes of one batch stay below this where the datagrams allow: a size the allocator
// keeps and reuses.
constexpr qsizetype BatchBytes = 96 * 1024;
// How long a bind waits at most for the reader to set out.
constexpr auto ReaderStartLimit = std::chrono::milliseconds(100);
// Once the socket has run dry, the reader naps this long, in short naps, before it sleeps.
constexpr auto NappingBeforeSleep = std::chrono::milliseconds(2);
constexpr auto Nap = std::chrono::microseconds(20);

} // namespace

// The Linux variant: a thread of the reader's own sleeps until the socket is readable, then
// takes every waiting datagram, a batch per system call, and hands the batches over under a
// lock. It touches no Qt object.
struct DatagramReader::Private
{
    Private(int descriptor, QObject *owner, std::function<void()> arrived)
        : descriptor(descriptor)
        , owner(owner)
        , arrived(std::move(arrived))
    { }

    const int descriptor;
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
    quint32 dropped = 0; // the system's count, as the datagrams read and the socket tell it

    void readLoop();
    bool readWaiting(MessageSlots &received);
    bool waitForRoom();
    void handOver(DatagramBatch &&batch, quint32 droppedSoFar);
    void noteDrops();
};

DatagramReader::DatagramReader(QUdpSocket &socket, QObject *owner, std::function<void()> arrived)
    : d(std::make_unique<Private>(int(socket.socketDescriptor()), owner, std::move(arrived)))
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
    // Every datagram then tells how many the system has dropped at the socket so far.
    if (!CountDropsPerDatagram(d->descriptor))
        qWarning("Lost datagrams cannot be counted: %s", qUtf8Printable(SystemErrorText(errno)));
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
        roomAgain = d->heldBytes >= HeldBytesLimit;
        d->heldBytes -= bytes;
        roomAgain = roomAgain && d->heldBytes < HeldBytesLimit;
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
        while (true) {
            std::array<pollfd, 2> watched {pollfd {descriptor, POLLIN, 0},
                                           pollfd {wake, POLLIN, 0}};
            const int ready = ::poll(watched.data(), watched.size(), timeout);
            if (ready < 0 && errno != EINTR) {
                qWarning("The endpoint's reader stops: %s", qUtf8Printable(SystemErrorText(errno)));
                return;
            }
            if (watched[1].revents != 0)
                return;
            if (ready > 0)
                break;
            if (timeout == 0 && std::chrono::steady_clock::now() >= nappingEnd)
                timeout = -1; // nothing came: sleep until something does
            else if (timeout == 0)
                std::this_thread::sleep_for(Nap);
        }
        if (!readWaiting(received))
            return;
    }
}

// Takes every datagram waiting in the socket, as long as there is room. False once the reader
// is to stop.
bool DatagramReader::Private::readWaiting(MessageSlots &received)
{
    while (waitForRoom()) {
        const int count = received.receive(descriptor);
        if (count == 0) {
            noteDrops();
            return true;
        }
        qsizetype remaining = 0;
        for (int i = 0; i < count; ++i)
            remaining += received.size(i);
        DatagramBatch batch;
        quint32 droppedSoFar = 0;
        for (int i = 0; i < count; ++i) {
            const qsizetype size = received.size(i);
            // Batches stay small where the datagrams allow: a block of megabytes would be
            // fresh memory every time, paid for page by page.
            if (!batch.datagrams.isEmpty() && batch.bytes.size() + size > BatchBytes)
                handOver(std::exchange(batch, {}), droppedSoFar);
            if (batch.datagrams.isEmpty()) {
                batch.bytes.reserve(std::max(size, std::min(remaining, BatchBytes)));
                batch.datagrams.reserve(count - i);
            }
            const std::optional<quint32> sender = received.sender(i);
            batch.append(received.data(i), size, sender.value_or(0), sender.has_value());
            remaining -= size;
            droppedSoFar = received.dropCount(i).value_or(droppedSoFar);
        }
        handOver(std::move(batch), droppedSoFar);
    }
    return false;
}

// Waits while the owner holds as much as it may; false once the reader is to stop.
bool DatagramReader::Private::waitForRoom()
{
    std::unique_lock guard(lock);
    released.wait(guard, [this] { return stopping || heldBytes < HeldBytesLimit; });
    return !stopping;
}

// A datagram tells the drops before it was queued; once the socket is empty, the socket itself
// tells those after the last one, which no datagram may ever tell.
void DatagramReader::Private::noteDrops()
{
    const std::optional<quint32> drops = DropCountOfSocket(descriptor);
    if (!drops)
        return;
    bool callArrived = false;
    {
        const std::lock_guard guard(lock);
        if (*drops <= dropped)
            return;
        dropped = *drops;
        callArrived = std::exchange(arrivedDue, false);
    }
    if (callArrived)
        QMetaObject::invokeMethod(owner, arrived, Qt::QueuedConnection);
}

void DatagramReader::Private::handOver(DatagramBatch &&batch, quint32 droppedSoFar)
{
    bool callArrived = false;
    {
        const std::lock_guard guard(lock);
        heldBytes += batch.heldCost();
        dropped = std::max(dropped, droppedSoFar);
        incoming.append(std::move(batch));
        callArrived = std::exchange(arrivedDue, false);
    }
    handedOver.notify_one();
    if (callArrived)
        QMetaObject::invokeMethod(owner, arrived, Qt::QueuedConnection);
}
