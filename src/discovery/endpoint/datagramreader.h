#pragma once

#include "discovery/common/descriptor.h"
#include "discovery/common/outcome.h"
#include "discovery/endpoint/castcounters.h"
#include "discovery/endpoint/datagrambatch.h"

#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QUdpSocket;

// Takes the datagrams that reach a bound socket out of it as soon as they are there, and
// holds them in batches until the socket's owner takes them.
//
// Two variants, chosen when the project is configured: on Linux a thread of the reader's own
// drains a group of sockets that share the port (SO_REUSEPORT), even while the owner's thread is
// busy, and merges their datagrams in order of arrival; the portable one reads one socket
// through QUdpSocket on the owner's thread, whenever the owner takes.
//
// What the reader has read and the owner has not yet handled is bounded: once it costs
// HeldBytesLimit in memory (each batch's DatagramBatch::heldCost, so the empty datagram too)
// the reader leaves further datagrams in the socket, whose buffer holds what it can and drops
// the rest. The system counts what it drops, and the reader reports the count.
class DatagramReader
{
public:
    // Far more than a burst of 32,767 usual answers needs (about 5 MB with their slots), and
    // little memory.
    static constexpr qsizetype HeldBytesLimit = 8 * 1024 * 1024;
    // What one datagram of the largest size costs held: its bytes, its slot and time of
    // receipt, and the bookkeeping of a block of its own. A read never takes more datagrams
    // than the room left holds of those, so it goes at most this far past a limit.
    static constexpr qsizetype LargestDatagramCost = 65536 + 256;
    // What the Linux reader's merge may hold back, waiting for a socket of the group to catch
    // up, before it lets go in the order it has: only a flood that fills every socket's buffer
    // comes near. It counts against HeldBytesLimit too, and a read takes no more than the room
    // below it holds of the largest datagrams.
    static constexpr qsizetype MergeLimit = HeldBytesLimit / 2;
    // Where each read lands: 64 slots of 64 KiB, resident once datagrams that large filled them.
    static constexpr qsizetype ReadSlotBytes = 64 * 65536;
    // The bookkeeping of the batches that one hand-over of the merge makes, beyond what the
    // merge counted for their datagrams: a batch for each datagram of over 48 KiB at worst.
    static constexpr qsizetype HandOverBookkeeping = 64 * 1024;
    // The most the Linux reader holds for datagrams at once, whatever their size (heldPeak):
    // what it handed over and what its merge holds back, one datagram past the limit at most;
    // and while the merge hands over, the second copy of what it lets go, the merge's limit and
    // one datagram at most, with the new batches' bookkeeping.
    static constexpr qsizetype HeldBound = HeldBytesLimit + LargestDatagramCost + MergeLimit
        + LargestDatagramCost + HandOverBookkeeping;
    // All the memory the Linux reader may take for datagrams: what it holds, and its slots.
    static constexpr qsizetype MemoryBound = HeldBound + ReadSlotBytes;

    // How many sockets of a group the endpoint binds for the reader; the portable variant reads
    // one, and closes any others it is given.
    static const int GroupSize;

    // Reads `socket` and, on Linux, the rest of its group, `others`. `arrived` is called on
    // `owner`'s thread, through its event loop, when datagrams wait and the owner has taken
    // everything before them. `castsBefore`, the system's counts from before the group was
    // bound, tells the broadcasts' drops from the others'.
    DatagramReader(QUdpSocket &socket, std::vector<Descriptor> others, QObject *owner,
                   std::function<void()> arrived, std::optional<CastCounters> castsBefore);
    ~DatagramReader();

    DatagramReader(const DatagramReader &) = delete;
    DatagramReader &operator=(const DatagramReader &) = delete;

    Outcome start();
    // Takes every batch read so far. Unless the owner will take again on its own
    // (`willTakeAgain`), the next batch read calls `arrived`.
    QList<DatagramBatch> take(bool willTakeAgain);
    // Waits up to `limit` for datagrams that take() would give; false when none came or the
    // variant cannot wait.
    bool waitForMore(std::chrono::nanoseconds limit);
    // The owner is done with taken batches that cost this many bytes (their heldCost).
    void release(qsizetype bytes);
    // How many datagrams the system has dropped at the sockets since they were bound, as far as
    // the datagrams read so far tell; 0 where the system does not say.
    qint64 droppedCount() const;
    // The most the reader has held for datagrams at once since it started, by the rule of
    // DatagramBatch::heldCost: handed over and not yet released, held back by the merge, and
    // both copies while the merge hands over. At most HeldBound; the portable reader counts
    // what it has read and the owner not yet released.
    qsizetype heldPeak() const;

private:
    struct Private;
    const std::unique_ptr<Private> d;
};
