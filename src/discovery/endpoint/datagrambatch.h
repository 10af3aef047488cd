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
    };

    QByteArray bytes;
    QList<Datagram> datagrams;

    void append(const char *data, qsizetype size, quint32 sender, bool fromIPv4)
    {
        datagrams.append(Datagram {bytes.size(), size, sender, fromIPv4});
        bytes.append(data, size);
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
