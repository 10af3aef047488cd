#pragma once

#include <QFile>

// One of this network namespace's UDP counters (the Udp: lines of /proc/net/snmp), such as
// NoPorts, the datagrams that came to a port nobody had bound; -1 when it cannot be read.
inline qint64 udpCounter(const QByteArray &name)
{
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    // Read whole: a file of /proc tells no size, so reading line by line stops at once.
    QList<QByteArray> names;
    for (const QByteArray &line : snmp.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.value(0) != "Udp:")
            continue;
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        const qsizetype column = names.indexOf(name);
        return column > 0 ? fields.value(column).toLongLong() : -1;
    }
    return -1;
}

// The datagrams this network namespace's sockets have dropped for want of buffer space.
inline qint64 receiveBufferErrors()
{
    return udpCounter("RcvbufErrors");
}

// What the system tells of the UDP socket bound to a local port in this network namespace
// (its line in /proc/net/udp): the bytes waiting unread, as the receive buffer counts them,
// and the datagrams it dropped.
struct UdpSocketState
{
    qint64 queuedBytes = -1;
    qint64 drops = -1;
};

inline UdpSocketState udpSocketOnPort(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        // sl local_address rem_address st tx_queue:rx_queue tr ... drops
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 13 || !fields[1].endsWith(local))
            continue;
        return {fields[4].split(':').value(1).toLongLong(nullptr, 16), fields.last().toLongLong()};
    }
    return {};
}
