#pragma once

#include <QtGlobal>

// The datagrams this network namespace's sockets have dropped for want of buffer space, from
// the system's UDP counters (RcvbufErrors in /proc/net/snmp); -1 when they cannot be read.
qint64 receiveBufferErrors();
