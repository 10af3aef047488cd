#pragma once

#include <QtGlobal>

// The datagrams this network namespace's sockets have dropped for want of buffer space, from
// the system's UDP counters (RcvbufErrors in /proc/net/snmp); -1 when they cannot be read.
qint64 receiveBufferErrors();

// The largest receive buffer an unprivileged socket may ask for (net.core.rmem_max); 0 when it
// cannot be read.
int receiveBufferLimit();

// The bytes waiting in the receive queues of the UDP sockets bound to local port `port` in this
// network namespace (/proc/net/udp), all of them where a group of sockets shares the port; -1
// when there is no such socket.
qint64 receiveQueueBytes(quint16 port);
