#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// One of this network namespace's UDP counters (the Udp: lines of /proc/net/snmp), such as
// NoPorts, the datagrams that came to a port nobody had bound; -1 when it cannot be read.
qint64 udpCounter(const QByteArray &name);

// The datagrams this network namespace's sockets have dropped for want of buffer space, from
// the system's UDP counters (RcvbufErrors in /proc/net/snmp); -1 when they cannot be read.
qint64 receiveBufferErrors();

// What the system tells of the UDP sockets bound to a local port in this network namespace
// (their lines in /proc/net/udp; the scanner binds a group of them on Linux): how many there
// are, the bytes waiting unread in all of them and in the fullest, as their receive buffers
// count them, and the datagrams they dropped; -1 each where there is none.
struct UdpPortState
{
    int sockets = 0;
    qint64 queuedBytes = -1;
    qint64 fullestQueue = -1;
    qint64 drops = -1;
    QList<qint64> dropsEach; // each socket's, in the table's order
};

UdpPortState udpSocketsOnPort(quint16 port);

// The largest receive buffer an unprivileged socket may ask for (net.core.rmem_max); 0 when it
// cannot be read.
int receiveBufferLimit();

// The bytes waiting in the receive queues of the UDP sockets bound to local port `port` in this
// network namespace (/proc/net/udp), all of them where a group of sockets shares the port; -1
// when there is no such socket.
qint64 receiveQueueBytes(quint16 port);
