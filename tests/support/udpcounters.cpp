#include "udpcounters.h"

#include <QByteArray>
#include <QFile>
#include <QList>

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
