#pragma once

#include "discovery/endpoint/datagrambatch.h"

#include <QList>

#include <limits>
#include <optional>

// The datagrams read from a group of sockets that share a port, put back in the order in which
// the system received them. Each socket gives its own datagrams in order; between sockets their
// times of receipt decide.
//
// A datagram is ready once no socket can still hold an older one: every socket has since been
// seen empty, or has given a datagram received later. Until then it is held, so that a datagram
// still waiting in one socket is never overtaken by a later one from another.
class ArrivalMerge
{
public:
    explicit ArrivalMerge(int sockets);

    // A datagram read from socket `socket`, received by the system at `receivedNs` through the
    // adapter of index `adapterIndex` (0: not known).
    void add(int socket, const char *data, qsizetype size, quint32 sender, bool fromIPv4,
             qint64 receivedNs, int adapterIndex = 0);
    // Makes room in socket `socket`'s queue for `datagrams` more datagrams of `bytes` in all,
    // exactly, so that adding them costs what they hold and no block grows past it.
    void reserve(int socket, qsizetype bytes, qsizetype datagrams);
    // Socket `socket` was found empty by a look that began at `ns`, on the clock of the times of
    // receipt.
    void seenEmpty(int socket, qint64 ns);

    // The ready datagrams, oldest first, in batches of about `batchBytes` where they allow;
    // with `all`, every datagram held, ready or not.
    QList<DatagramBatch> takeReady(qsizetype batchBytes, bool all = false);

    // What the datagrams held back cost in memory, by the rule of DatagramBatch::heldCost, their
    // times of receipt included: a bound on it holds for datagrams of any size, the empty one
    // too.
    qsizetype heldBytes() const;
    // The most the last takeReady held at once, by the same rule: what the merge held before
    // it, with the batches and the queues' new blocks that it made from that.
    qsizetype lastTakeCost() const { return m_lastTakeCost; }

private:
    struct Queue
    {
        DatagramBatch held;
        QList<qint64> receivedNs;
        // No datagram still to come from this socket was received before this.
        qint64 horizon = std::numeric_limits<qint64>::min();
    };

    static qsizetype costOf(const Queue &queue);
    // The one queue that holds datagrams, if only one does.
    std::optional<qsizetype> onlyHolder() const;

    QList<Queue> m_queues;
    qsizetype m_lastTakeCost = 0;
};
