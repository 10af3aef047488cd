#include "discovery/endpoint/arrivalmerge.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

ArrivalMerge::ArrivalMerge(int sockets)
    : m_queues(sockets)
{ }

void ArrivalMerge::add(int socket, const char *data, qsizetype size, quint32 sender, bool fromIPv4,
                       qint64 receivedNs, int adapterIndex)
{
    Queue &queue = m_queues[socket];
    queue.held.append(data, size, sender, fromIPv4, adapterIndex, receivedNs);
    queue.receivedNs.append(receivedNs);
    // A socket gives its datagrams in the order it queued them.
    queue.horizon = std::max(queue.horizon, receivedNs);
}

void ArrivalMerge::seenEmpty(int socket, qint64 ns)
{
    Queue &queue = m_queues[socket];
    queue.horizon = std::max(queue.horizon, ns);
}

qsizetype ArrivalMerge::heldBytes() const
{
    qsizetype cost = 0;
    for (const Queue &queue : m_queues) {
        // An emptied queue holds no block.
        if (!queue.held.datagrams.isEmpty())
            cost += queue.held.heldCost() + queue.receivedNs.capacity() * qsizetype(sizeof(qint64));
    }
    return cost;
}

std::optional<qsizetype> ArrivalMerge::onlyHolder() const
{
    std::optional<qsizetype> holder;
    for (qsizetype q = 0; q < m_queues.size(); ++q) {
        if (m_queues[q].held.datagrams.isEmpty())
            continue;
        if (holder)
            return std::nullopt;
        holder = q;
    }
    return holder;
}

QList<DatagramBatch> ArrivalMerge::takeReady(qsizetype batchBytes, bool all)
{
    qint64 horizon = std::numeric_limits<qint64>::max();
    if (!all) {
        for (const Queue &queue : std::as_const(m_queues))
            horizon = std::min(horizon, queue.horizon);
    }

    // One socket alone holds datagrams, all of them ready, and few enough for one batch: its
    // queue goes over as it is, without a second copy. That is the usual case while a burst is
    // thin.
    if (const std::optional<qsizetype> only = onlyHolder(); only
        && m_queues[*only].receivedNs.constLast() <= horizon
        && m_queues[*only].held.bytes.size() <= batchBytes) {
        Queue &queue = m_queues[*only];
        queue.receivedNs = {};
        return {std::exchange(queue.held, {})};
    }

    // The order first, then the batches, each allocated at the size it will hold: batches stay
    // small where the datagrams allow, since a block of megabytes would be fresh memory every
    // time, paid for page by page.
    std::vector<qsizetype> next(size_t(m_queues.size()), 0);
    std::vector<std::pair<qsizetype, qsizetype>> order; // queue, datagram
    qsizetype readyBytes = 0;
    while (true) {
        qsizetype oldest = -1;
        for (qsizetype q = 0; q < m_queues.size(); ++q) {
            const Queue &queue = m_queues[q];
            const qsizetype i = next[size_t(q)];
            if (i == queue.receivedNs.size() || queue.receivedNs[i] > horizon)
                continue;
            if (oldest < 0
                || queue.receivedNs[i] < m_queues[oldest].receivedNs[next[size_t(oldest)]])
                oldest = q;
        }
        if (oldest < 0)
            break;
        const qsizetype i = next[size_t(oldest)]++;
        order.emplace_back(oldest, i);
        readyBytes += m_queues[oldest].held.datagrams[i].size;
    }

    QList<DatagramBatch> batches;
    DatagramBatch batch;
    for (const auto &[q, i] : order) {
        const DatagramBatch &held = m_queues[q].held;
        const DatagramBatch::Datagram &datagram = held.datagrams[i];
        if (!batch.datagrams.isEmpty() && batch.bytes.size() + datagram.size > batchBytes)
            batches.append(std::exchange(batch, {}));
        if (batch.datagrams.isEmpty())
            batch.bytes.reserve(std::max(datagram.size, std::min(readyBytes, batchBytes)));
        batch.appendFrom(held, datagram);
        readyBytes -= datagram.size;
    }
    if (!batch.datagrams.isEmpty())
        batches.append(std::move(batch));

    // What is left of each queue moves to a block of its own size: a queue keeps no memory
    // beyond what it holds, however large it grew while a socket lagged.
    for (qsizetype q = 0; q < m_queues.size(); ++q) {
        Queue &queue = m_queues[q];
        const qsizetype taken = next[size_t(q)];
        if (taken == 0)
            continue;
        DatagramBatch left;
        const qsizetype count = queue.held.datagrams.size() - taken;
        if (count > 0) {
            const qsizetype from = queue.held.datagrams[taken].offset;
            left.bytes.reserve(queue.held.bytes.size() - from);
            left.datagrams.reserve(count);
            for (qsizetype i = taken; i < queue.held.datagrams.size(); ++i) {
                left.appendFrom(queue.held, queue.held.datagrams[i]);
            }
        }
        queue.held = std::move(left);
        queue.receivedNs = queue.receivedNs.sliced(taken);
    }
    return batches;
}
