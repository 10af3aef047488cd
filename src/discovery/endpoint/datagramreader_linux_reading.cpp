#include "discovery/endpoint/datagramreader_linux_p.h"

#include "discovery/endpoint/arrivaldetails.h"

#include "discovery/common/systemerror.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

// The reader thread's half: it sleeps until a socket of the group is readable, then looks at
// every socket in turn, reads what waits and hands over what the merge has put in order.

namespace {

// The bytes of one batch stay below this where the datagrams allow: a size the allocator
// keeps and reuses.
constexpr qsizetype BatchBytes = 96 * 1024;
// Once the socket has run dry, the reader naps this long, in short naps, before it sleeps.
constexpr auto NappingBeforeSleep = std::chrono::milliseconds(2);
constexpr auto Nap = std::chrono::microseconds(20);
// A group's look that read fewer datagrams than this is followed by a nap. Otherwise, while a
// burst comes slower than the reader reads, every look takes one or two datagrams, spread over
// the sockets, and hands them over as a batch of their own; each batch costs the owner's thread
// about as much as a full one, and each look costs a read of every socket that holds any. The
// group's buffers have room for what comes meanwhile; a single socket, with no group to wait
// for, reads at once.
constexpr int ThinLook = MessageSlots::Count;

} // namespace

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
    // The newest time of receipt read so far. A datagram's time is taken as the system takes
    // it in, before it is queued at its socket, so one with an earlier time can still be on its
    // way to a socket that a look has just found empty: the clock at the look is no horizon.
    // But the system queues datagrams in the order in which it took them in, so a socket found
    // empty by a look that began after a datagram was read holds nothing received before it.
    qint64 newestRead = std::numeric_limits<qint64>::min();
    while (true) {
        const qint64 lookedAt = newestRead;
        const qint64 lookStarted = RealTimeNs(); // for a datagram that carries no time
        if (::poll(watched.data(), watched.size(), 0) < 0) {
            if (errno == EINTR)
                continue;
            return true; // the reader's own poll(2) reports it
        }
        bool readAny = false;
        int readInLook = 0;
        for (size_t s = 0; s < descriptors.size(); ++s) {
            if ((watched[s].revents & POLLIN) == 0) {
                merge.seenEmpty(int(s), lookedAt);
                continue;
            }
            // A flood that fills every buffer while one socket lags gets bounded memory before
            // order: the merge lets go of what it holds in the order it has.
            if (merge.heldBytes() >= MergeLimit)
                handOverReady(merge, true);
            const qsizetype room
                = std::min(waitForRoom(merge.heldBytes()), MergeLimit - merge.heldBytes());
            if (room <= 0)
                return false;
            // No more slots than the room holds of the largest datagrams, so that a read takes
            // the merge, and the reader, at most one datagram past their limits, whatever the
            // datagrams' size.
            const int count
                = received.receive(descriptors[s],
                                   int(std::clamp<qsizetype>(room / MessageSlots::LargestCost, 1,
                                                             MessageSlots::Count)));
            if (count == 0) {
                merge.seenEmpty(int(s), lookedAt);
                continue;
            }
            readAny = true;
            readInLook += count;
            qsizetype keptBytes = 0;
            int kept = 0;
            for (int i = 0; i < count; ++i) {
                if (s == 0 || !received.sentToMany(i)) {
                    keptBytes += received.size(i);
                    ++kept;
                }
            }
            merge.reserve(int(s), keptBytes, kept);
            for (int i = 0; i < count; ++i) {
                droppedBy[s] = received.dropCount(i).value_or(droppedBy[s]);
                if (received.sentToMany(i)) {
                    ++castsReadBy[s];
                    if (s > 0)
                        continue; // a copy of what the first socket receives too
                }
                const qint64 receivedNs = received.receivedNs(i).value_or(lookStarted);
                newestRead = std::max(newestRead, receivedNs);
                const std::optional<quint32> sender = received.sender(i);
                merge.add(int(s), received.data(i), received.size(i), sender.value_or(0),
                          sender.has_value(), receivedNs, received.adapterIndex(i));
            }
            noteHeld(heldSeen + merge.heldBytes());
        }
        // Once every socket was found empty, nothing held can be overtaken any more.
        handOverReady(merge, !readAny);
        if (!readAny) {
            noteDrops();
            return true;
        }
        if (descriptors.size() > 1 && readInLook < ThinLook)
            std::this_thread::sleep_for(Nap);
    }
}

// While the merge copies what it lets go into batches, both copies are held.
void DatagramReader::Private::handOverReady(ArrivalMerge &merge, bool all)
{
    QList<DatagramBatch> batches = merge.takeReady(BatchBytes, all);
    noteHeld(heldSeen + merge.lastTakeCost());
    handOver(std::move(batches));
}
