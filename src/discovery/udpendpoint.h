#pragma once

#include "outcome.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>

#include <functional>

class QUdpSocket;

// One IPv4 UDP endpoint: bound to a local port on every local address, it sends texts to a
// remote host and port and raises DatagramArrived for every datagram that reaches the port.
//
// Arrivals are drained first: when the socket is readable, every waiting datagram is taken
// into a queue, so that a burst of answers does not overflow the socket's buffer, and the
// queue is then raised one datagram at a time, in order of arrival. The event loop gets its
// turn between short runs of datagrams, so the window stays responsive during a long burst.
class UDPEndpoint : public QObject
{
    Q_OBJECT

public:
    // The receive buffer asked for; the system may grant less.
    static constexpr int ReceiveBufferSize = 4 * 1024 * 1024;

    explicit UDPEndpoint(QObject *parent = nullptr);
    ~UDPEndpoint() override;

    bool isBound() const;

    // Releases the socket and its port, and drops every datagram not yet raised.
    void CloseEndpoint();
    void SetRemoteHost(const QString &host);
    void SetRemotePort(int port);
    void SetLocalPort(int port);
    int LocalPort() const { return m_localPort; }
    Outcome BindLocalPort(qint16 port);
    Outcome SendText(const QString &text);
    // The datagram being raised, as text; it also becomes the one SenderAddress speaks of.
    QString ReceiveText();
    QString SenderAddress() const;

    // The receive buffer the system granted, in bytes, or 0 while closed.
    int receiveBufferSize() const;
    // For measuring: asks for this receive buffer at the next bind (0: the usual request).
    void setRequestedReceiveBufferSize(int bytes) { m_requestedReceiveBuffer = bytes; }

    // For work that only the last datagram of a run needs, such as showing it: called from a
    // DatagramArrived handler, it runs `work` once the run has ended, before the event loop
    // gets its turn; a later call in the same run replaces it. Outside a run it runs at once.
    // Nothing runs if `context` is gone by then.
    void deferToRunEnd(QObject *context, std::function<void()> work);

signals:
    void DatagramArrived(qint32 size);

private:
    void drainSocket();
    void raiseQueued();
    void scheduleRaise();
    void runDeferred();

    QPointer<QUdpSocket> m_socket;
    QString m_remoteHost;
    int m_remotePort = 0;
    int m_localPort = 0;
    int m_requestedReceiveBuffer = 0;

    QQueue<QNetworkDatagram> m_queue;
    QNetworkDatagram m_current; // the datagram whose arrival is being raised
    QHostAddress m_lastSender;
    bool m_raiseScheduled = false;
    bool m_raising = false;
    QPointer<QObject> m_deferredContext;
    std::function<void()> m_deferred;
};
