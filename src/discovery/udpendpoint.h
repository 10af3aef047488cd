#pragma once

#include "codepage.h"
#include "outcome.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QUdpSocket;

// One IPv4 UDP endpoint: bound to a local port on every local address, it sends texts to a
// remote host and port and raises DatagramArrived for every datagram that reaches the port.
//
// Arrivals are drained first: every waiting datagram is taken into a queue as soon as it is
// there, so that a burst of answers does not overflow the socket's buffer, and the queue is
// then raised one datagram at a time, in order of arrival. On Linux a reader thread of the
// endpoint's own drains the socket, with recvmmsg(2), even while the window paints; elsewhere
// the socket is drained between datagrams. The event loop gets its turn between short runs of
// datagrams, so the window stays responsive during a long burst.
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
    // Datagrams taken in together: their bytes back to back, and where each one lies. One
    // allocation for many small answers keeps the reader ahead of a fast sender.
    struct Batch
    {
        struct Datagram
        {
            qsizetype offset = 0;
            qsizetype size = 0;
            quint32 sender = 0;
            bool fromIPv4 = false;
        };
        QByteArray bytes;
        QList<Datagram> datagrams;
    };

    Outcome startReader();
    void stopReader();
    void readLoop(int descriptor, int wake);
    void handOver(Batch &&batch);
    void takeArrivals();
    void enqueue(Batch &&batch);
    void takeNext();
    bool waitForArrivals(qint64 nanoseconds);
    void raiseQueued();
    void scheduleRaise();
    void runDeferred();

    QPointer<QUdpSocket> m_socket;
    QString m_remoteHost;
    int m_remotePort = 0;
    int m_localPort = 0;
    int m_requestedReceiveBuffer = 0;
    // What answers that are not UTF-8 read in: the code page of the user's locale.
    const CodePage m_legacyCodePage = CodePage::ofEnvironment();

    // The batches not yet raised; the first one from its datagram m_next on. None is empty.
    QQueue<Batch> m_queue;
    qsizetype m_next = 0;
    // The datagram whose arrival is being raised, and the bytes of its batch.
    QByteArray m_currentBytes;
    Batch::Datagram m_current;
    Batch::Datagram m_lastSender;
    bool m_raiseScheduled = false;
    bool m_raising = false;
    QPointer<QObject> m_deferredContext;
    std::function<void()> m_deferred;

    // The reader thread, and what it has taken but not yet handed to the queue: shared with
    // it under m_incomingLock.
    std::thread m_reader;
    int m_wakeReader = -1; // an eventfd that tells the reader to end
    std::mutex m_incomingLock;
    std::condition_variable m_incomingArrived;
    QList<Batch> m_incoming;
    bool m_takeScheduled = false;
};
