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

void ArrivalMerge::reserve(int socket, qsizetype bytes, qsizetype datagrams)
{
    Queue &queue = m_queues[socket];
    // Appended to as they come, the blocks would grow to the next power of two: up to twice
    // what they hold, at one datagram.
    if (queue.held.bytes.capacity() - queue.held.bytes.size() < bytes)
        queue.held.bytes.reserve(queue.held.bytes.size() + bytes);
    if (queue.held.datagrams.capacity() - queue.held.datagrams.size() < datagrams) {
        queue.held.datagrams.reserve(queue.held.datagrams.size() + datagrams);
        queue.receivedNs.reserve(queue.receivedNs.size() + datagrams);
    }
}

void ArrivalMerge::seenEmpty(int socket, qint64 ns)
{
    Queue &queue = m_queues[socket];
    queue.horizon = std::max(queue.horizon, ns);
}

qsizetype ArrivalMerge::costOf(const Queue &queue)
{
    // An emptied queue holds no block.
    if (queue.held.datagrams.isEmpty())
        return 0;
    return queue.held.heldCost() + queue.receivedNs.capacity() * qsizetype(sizeof(qint64));
}

qsizetype ArrivalMerge::heldBytes() const
{
    qsizetype cost = 0;
    for (const Queue &queue : m_queues)
        cost += costOf(queue);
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
        m_lastTakeCost = costOf(queue);
        queue.receivedNs = {};
        return {std::exchange(queue.held, {})};
    }

    // The order first, then the batches, each allocated at the size it will hold: batches stay
    // small where the datagrams allow, since a block of megabytes would be fresh memory every
    // time, paid for page by page.
    std::vector<qsizetype> next(size_t(m_queues.size()), 0);
    std::vector<std::pair<qsizetype, qsizetype>> order; // queue, datagram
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
    }

    // Each batch is allocated at exactly what it holds: one datagram of the largest size in a
    // block meant for two would cost half as much again.
    QList<DatagramBatch> batches;
    const auto datagramAt = [this, &order](size_t k) -> const DatagramBatch::Datagram & {
        return m_queues[order[k].first].held.datagrams[order[k].second];
    };
    for (size_t first = 0; first < order.size();) {
        size_t end = first + 1;
        qsizetype bytes = datagramAt(first).size;
        while (end < order.size() && bytes + datagramAt(end).size <= batchBytes)
            bytes += datagramAt(end++).size;
        DatagramBatch batch;
        batch.bytes.reserve(bytes);
        batch.datagrams.reserve(qsizetype(end - first));
        for (size_t k = first; k < end; ++k)
            batch.appendFrom(m_queues[order[k].first].held, datagramAt(k));
        batches.append(std::move(batch));
        first = end;
    }
    qsizetype holding = heldBytes();
    for (const DatagramBatch &batch : std::as_const(batches))
        holding += batch.heldCost();
    m_lastTakeCost = holding;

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
        QList<qint64> leftReceived = queue.receivedNs.sliced(taken);
        // Both blocks of the queue exist until the old ones go.
        const qsizetype leftCost
            = left.datagrams.isEmpty() ? 0 : costOf(Queue {left, leftReceived, queue.horizon});
        m_lastTakeCost = std::max(m_lastTakeCost, holding + leftCost);
        holding += leftCost - costOf(queue);
        queue.held = std::move(left);
        queue.receivedNs = std::move(leftReceived);
    }
    return batches;
}
