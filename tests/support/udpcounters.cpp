#include "udpcounters.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>

qint64 receiveBufferErrors()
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
        const qsizetype column = names.indexOf("RcvbufErrors");
        return column > 0 ? fields.value(column).toLongLong() : -1;
    }
    return -1;
}

int receiveBufferLimit()
{
    QFile limit(QStringLiteral("/proc/sys/net/core/rmem_max"));
    return limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt() : 0;
}

qint64 receiveQueueBytes(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray localPort
        = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    qint64 waiting = -1;
    for (const QByteArray &line : table.readAll().split('\n')) {
        // sl local_address rem_address st tx_queue:rx_queue ...
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || !fields[1].endsWith(localPort))
            continue;
        waiting
            = std::max<qint64>(waiting, 0) + fields[4].split(':').value(1).toLongLong(nullptr, 16);
    }
    return waiting;
}
