#pragma once

#include <QtGlobal>

// The datagrams this network namespace's sockets have dropped for want of buffer space, from
// the system's UDP counters (RcvbufErrors in /proc/net/snmp); -1 when they cannot be read.
qint64 receiveBufferErrors();

// The bytes waiting in the receive queue of the UDP socket bound to local port `port` in this
// network namespace (/proc/net/udp); -1 when there is no such socket.
qint64 receiveQueueBytes(quint16 port);
