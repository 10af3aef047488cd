/*
 * Reads the kernel's UDP figures from text files under /proc, anew on each call, with nothing kept
 * in between. One reader looks up a counter by name, another adds up the sockets of a port, and
 * receiveBufferErrors and receiveQueueBytes each pick one value from these. A figure that cannot
 * be read is -1, or 0 for the buffer limit, so check for it before subtracting two readings.
 */
#include "support/udpcounters.h"

#include <QFile>
#include <QList>

#include <algorithm>

qint64 udpCounter(const QByteArray &name)
{
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    // Read whole: a file of /proc tells no size, so reading line by line stops at once. Two
    // lines start with "Udp:": the names, then the values.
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
        // Column 0 is the "Udp:" label itself, so the test rejects it along with an unknown name
        // (-1).
        return column > 0 ? fields.value(column).toLongLong() : -1;
    }
    return -1;
}

int receiveBufferLimit()
{
    QFile limit(QStringLiteral("/proc/sys/net/core/rmem_max"));
    return limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt() : 0;
}

qint64 receiveBufferErrors()
{
    return udpCounter("RcvbufErrors");
}

UdpPortState udpSocketsOnPort(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    // The table writes ports as four upper-case hex digits: 4321 gives ":10E1" and 80 gives
    // ":0050".
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    UdpPortState state;
    for (const QByteArray &line : table.readAll().split('\n')) {
        // sl local_address rem_address st tx_queue:rx_queue tr ... drops
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 13 || !fields[1].endsWith(local))
            continue;
        const qint64 queued = fields[4].split(':').value(1).toLongLong(nullptr, 16);
        // Lifts the initial -1 to 0 before adding: a first socket with 512 bytes queued gives 512,
        // not 511.
        state.queuedBytes = std::max<qint64>(state.queuedBytes, 0) + queued;
        state.fullestQueue = std::max(state.fullestQueue, queued);
        const qint64 drops = fields.last().toLongLong();
        state.drops = std::max<qint64>(state.drops, 0) + drops;
        state.dropsEach.append(drops);
        ++state.sockets;
    }
    return state;
}

qint64 receiveQueueBytes(quint16 port)
{
    return udpSocketsOnPort(port).queuedBytes;
}
