#pragma once

#include "discovery/endpoint/arrivalmerge.h"
#include "discovery/endpoint/castcounters.h"
#include "discovery/endpoint/datagramreader.h"
#include "discovery/endpoint/messageslots.h"

#include "discovery/common/descriptor.h"

#include <QList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

// The Linux reader's state, shared by its two halves: datagramreader_linux.cpp, the owner's side
// and the hand-over between the threads, and datagramreader_linux_reading.cpp, the reader
// thread's reading of its sockets.

// The Linux variant: a thread of the reader's own sleeps until a socket of the group is
// readable, then takes every waiting datagram, a batch per system call and socket in turn,
// merges them in order of arrival and hands the merged batches over under a lock. It touches no
// Qt object.
struct DatagramReader::Private
{
    Private(int first, std::vector<Descriptor> others, QObject *owner,
            std::function<void()> arrived, std::optional<CastCounters> castsBefore)
        : others(std::move(others))
        , owner(owner)
        , arrived(std::move(arrived))
        , castsBefore(castsBefore)
    {
        descriptors.push_back(first);
        for (const Descriptor &other : this->others)
            descriptors.push_back(other.get());
        droppedBy.resize(descriptors.size());
        castsReadBy.resize(descriptors.size());
    }

    const std::vector<Descriptor> others;
    std::vector<int> descriptors; // the group, the owner's socket first
    QObject *const owner;
    const std::function<void()> arrived;
    const std::optional<CastCounters> castsBefore; // the system's, from before the bind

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

    // The most held at once (heldPeak), written by the thread alone.
    std::atomic<qsizetype> heldPeak = 0;

    // The thread's own: what the owner held when the thread last looked, which only the
    // thread's hand-overs raise; each socket's count of its drops so far, and of the broadcast
    // and multicast datagrams read from it, whose copies every socket of the group receives.
    qsizetype heldSeen = 0;
    std::vector<quint32> droppedBy;
    std::vector<quint64> castsReadBy;

    void readLoop();
    bool readWaiting(MessageSlots &received, ArrivalMerge &merge);
    qsizetype waitForRoom(qsizetype merging);
    void handOver(QList<DatagramBatch> &&batches);
    void handOverReady(ArrivalMerge &merge, bool all);
    void noteHeld(qsizetype bytes);
    void postArrived();
    void noteDrops();
    qint64 droppedTotal() const;
};
