/*
 * Hands out queued batches one datagram at a time; the caller must check isEmpty before takeNext.
 */
#include "discovery/endpoint/datagramqueue.h"

void DatagramQueue::enqueue(DatagramBatch &&batch)
{
    if (batch.datagrams.isEmpty())
        return;
    m_batches.append(std::move(batch));
}

DatagramQueue::Taken DatagramQueue::takeNext()
{
    const DatagramBatch &first = m_batches.head();
    Taken taken {first.bytes, first.datagrams[m_next]};
    if (++m_next == first.datagrams.size()) {
        // Must precede the dequeue, after which `first` refers to nothing.
        taken.batchDone = first.heldCost();
        m_batches.dequeue();
        m_next = 0;
    }
    return taken;
}

void DatagramQueue::clear()
{
    m_batches.clear();
    m_next = 0;
}
