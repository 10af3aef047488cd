#pragma once

#include "discovery/common/outcome.h"
#include "discovery/endpoint/castcounters.h"
#include "discovery/endpoint/datagrambatch.h"
#include "discovery/privilege/descriptor.h"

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
    // All the memory the Linux reader may take for datagrams, whatever their size: the held
    // limit; one datagram of the largest size past it, as a read never takes more slots than
    // the room left holds of those; the slots a read lands in (64 of 64 KiB, resident once
    // datagrams that large have filled them); and, while the merge hands over, the second copy
    // of what it lets go (at most half the limit, and one datagram).
    static constexpr qsizetype LargestDatagramCost = 65536 + 64;
    static constexpr qsizetype MemoryBound = HeldBytesLimit + LargestDatagramCost + 64 * 65536
        + HeldBytesLimit / 2 + LargestDatagramCost;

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

private:
    struct Private;
    const std::unique_ptr<Private> d;
};
