#pragma once

#include <QString>
#include <QtGlobal>

// The baseline receiver: a plain socket on the scanner's port, drained with recvmmsg(2) in a
// tight loop that only counts. It sends the same request the scanner sends.
class BareReceiver
{
public:
    struct Figures
    {
        qint64 received = 0;
        qint64 wrongSize = 0; // datagrams whose size differs from the one expected
        qint64 lastArrivalNs = 0; // from the request to the last datagram taken
        QString error;
    };

    BareReceiver() = default;
    ~BareReceiver();
    BareReceiver(const BareReceiver &) = delete;
    BareReceiver &operator=(const BareReceiver &) = delete;

    // Binds port 1010 and asks for the receive buffer the way the scanner does. An empty
    // result, or why not.
    QString open(int bufferBytes);
    // The receive buffer the system granted.
    int grantedBuffer() const;
    // Sends the request, then takes datagrams until `expected` have come or none came for
    // idleMs.
    Figures run(qint64 expected, qsizetype expectedSize, int idleMs);

private:
    int m_socket = -1;
};
