#pragma once

#include "discovery/endpoint/datagrambatch.h"

#include <QByteArrayView>
#include <QQueue>

// The datagrams taken from the socket and not yet raised, in order of arrival.
class DatagramQueue
{
public:
    // The datagram at the head of the queue, taken out of it. Its bytes stay valid while the
    // taken datagram is held.
    struct Taken
    {
        QByteArray batchBytes; // shares the batch's bytes: no copy
        DatagramBatch::Datagram datagram;
        // What the batch cost (heldCost) when this was its last datagram, otherwise 0.
        qsizetype batchDone = 0;

        QByteArrayView payload() const
        {
            return QByteArrayView(batchBytes).sliced(datagram.offset, datagram.size);
        }
    };

    bool isEmpty() const { return m_batches.isEmpty(); }
    void enqueue(DatagramBatch &&batch);
    Taken takeNext();
    void clear();

private:
    // None of the batches is empty; the first one is raised from its datagram m_next on.
    QQueue<DatagramBatch> m_batches;
    qsizetype m_next = 0;
};
