#pragma once

#include <QByteArray>
#include <QList>

// Datagrams taken in together: their bytes back to back, and where each one lies. One
// allocation for many small answers keeps the reader ahead of a fast sender.
struct DatagramBatch
{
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
};
