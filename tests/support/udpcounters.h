#pragma once

#include <QFile>

// The datagrams this network namespace's sockets have dropped for want of buffer space, from
// the system's UDP counters (RcvbufErrors in /proc/net/snmp); -1 when they cannot be read.
inline qint64 receiveBufferErrors()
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
        const qsizetype column = names.indexOf("RcvbufErrors");
        return column > 0 ? fields.value(column).toLongLong() : -1;
    }
    return -1;
}

// The largest receive buffer an unprivileged socket may ask for (net.core.rmem_max); 0 when it
// cannot be read.
inline int receiveBufferLimit()
{
    QFile limit(QStringLiteral("/proc/sys/net/core/rmem_max"));
    return limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt() : 0;
}
