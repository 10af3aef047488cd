#pragma once

#include <QByteArray>
#include <QList>

// Datagrams taken in together: their bytes back to back, and where each one lies. One
// allocation for many small answers keeps the reader ahead of a fast sender.
struct DatagramBatch
{
    // What a block on the heap costs beyond what it holds: Qt's header, the allocator's own
    // and its rounding.
    static constexpr qsizetype BlockOverhead = 64;

    struct Datagram
    {
        qsizetype offset = 0;
        qsizetype size = 0;
        quint32 sender = 0; // IPv4 address, host byte order
        bool fromIPv4 = false;
        // The adapter it came in through, by the system's index (0: not known).
        int adapterIndex = 0;
        // When the system received it, in nanoseconds since the epoch (0: not known).
        qint64 receivedNs = 0;
    };

    QByteArray bytes;
    QList<Datagram> datagrams;

    void append(const char *data, qsizetype size, quint32 sender, bool fromIPv4,
                int adapterIndex = 0, qint64 receivedNs = 0)
    {
        datagrams.append(Datagram {bytes.size(), size, sender, fromIPv4, adapterIndex, receivedNs});
        bytes.append(data, size);
    }

    // A datagram of another batch, with all that is known of it.
    void appendFrom(const DatagramBatch &other, const Datagram &datagram)
    {
        append(other.bytes.constData() + datagram.offset, datagram.size, datagram.sender,
               datagram.fromIPv4, datagram.adapterIndex, datagram.receivedNs);
    }

    // What the batch costs in memory while it is held: the block of its bytes, a slot for
    // each datagram, the overhead of both blocks and the batch itself in the lists that
    // carry it. An empty datagram costs its slot too, so a bound on this holds for datagrams
    // of any size.
    qsizetype heldCost() const
    {
        return 2 * qsizetype(sizeof(DatagramBatch)) + 2 * BlockOverhead + bytes.capacity()
            + datagrams.capacity() * qsizetype(sizeof(Datagram));
    }
};
