#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// The baseline receiver: plain sockets on the scanner's port, one or a group of `sockets` that
// share it (SO_REUSEPORT), each with the receive buffer asked for the way the scanner asks,
// drained with recvmmsg(2) in turn in a tight loop that only counts. It binds, calls
// `startSender` (an empty result, or why it failed), sends the scanner's request and takes
// datagrams until `expected` have come or none came for idleMs. Gives the figures, or "error".
QJsonObject runBareLoop(int bufferBytes, int sockets, qint64 expected, qsizetype expectedSize,
                        int idleMs, const std::function<QString()> &startSender);
