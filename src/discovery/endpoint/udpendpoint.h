#pragma once

#include "discovery/common/outcome.h"
#include "discovery/common/programwords.h"
#include "discovery/endpoint/datagramqueue.h"
#include "discovery/reply/codepage.h"

#include <QHash>
#include <QList>
#include <QNetworkAddressEntry>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class DatagramReader;
class QUdpSocket;

// One IPv4 UDP endpoint: bound to a local port on every local address, it sends texts to a
// remote host and port and raises DatagramArrived for every datagram that reaches the port.
//
// On Linux the port is bound by a group of sockets that share it, each with a receive buffer of
// its own, so that a burst finds several times the room a single socket has; their datagrams
// are merged in order of arrival. The portable variant binds one socket.
//
// Arrivals are drained first: every waiting datagram is taken into a queue as soon as it is
// there, so that a burst of answers does not overflow the socket's buffer, and the queue is
// then raised one datagram at a time, in order of arrival, in runs. The event loop gets its
// turn between runs, so the window stays responsive during a long burst; DatagramRunEnded
// tells when a run is over.
class UDPEndpoint : public QObject
{
    Q_OBJECT

public:
    // The receive buffer each socket asks for; the system may grant less.
    static constexpr int ReceiveBufferSize = 4 * 1024 * 1024;

    explicit UDPEndpoint(QObject *parent = nullptr);
    ~UDPEndpoint() override;

    bool isBound() const;

    // Releases the socket and its port, and drops every datagram not yet raised.
    void CloseEndpoint();
    void SetRemoteHost(const QString &host);
    void SetRemotePort(int port);
    // The local port setting. The bind takes the port from its own argument, which the caller
    // gives the same value, so the setting steers nothing and is not kept.
    void SetLocalPort(int port);
    Outcome BindLocalPort(qint16 port);
    Outcome SendText(const QString &text);
    // The IPv4 networks of the adapters that the last broadcast sent by SendText left through.
    QList<QNetworkAddressEntry> broadcastNetworks() const { return m_broadcastNetworks; }
    // Sends a payload to one IPv4 address (host byte order) and the remote port, without
    // waiting: 0 once it is on its way, otherwise the system's error code (EAGAIN or ENOBUFS
    // while the send buffer is full, and it may be sent again).
    int sendPayloadTo(quint32 address, const QByteArray &payload);
    // The datagram being raised, as text; it also becomes the one SenderAddress speaks of.
    QString ReceiveText();
    QString SenderAddress() const;
    // What else is known of the datagram last received: the name of the adapter it came in
    // through (empty where the system does not say), and the milliseconds from the last
    // request sent to its receipt (none where either time is not known).
    QString ArrivalAdapter() const;
    std::optional<qint64> MillisecondsSinceRequest() const;

    // The receive buffers the system granted, in bytes, over the group, or 0 while closed.
    int receiveBufferSize() const { return m_receiveBuffers; }
    // The sockets bound to the port, or 0 while closed.
    int socketCount() const { return m_socketCount; }
    // For measuring: asks for this receive buffer for each socket at the next bind (0: the usual
    // request).
    void setRequestedReceiveBufferSize(int bytes) { m_requestedReceiveBuffer = bytes; }
    // For measuring: binds this many sockets at the next bind (0: the usual group).
    void setRequestedSocketCount(int count) { m_requestedSocketCount = count; }
    // For measuring: the most the reader has held for datagrams at once since the bind
    // (DatagramReader::heldPeak), or 0 while closed.
    qsizetype readerHeldPeak() const;
    // The adapters a broadcast may leave through, by the system's names (empty: every
    // attached one).
    void setBroadcastAdapters(const QStringList &names) { m_broadcastAdapters = names; }
    // How the endpoint's failure texts speak of the program (the window's words unless set).
    void setProgramWords(const ProgramWords &words) { m_words = words; }
    // The datagrams the system dropped at the sockets since the bind, as far as it has told.
    qint64 lostCount() const { return m_lost; }

signals:
    void DatagramArrived(qint32 size);
    // A run of DatagramArrived has ended and the event loop gets its turn next: what only the
    // last datagram of a run needs, such as showing it, is done here.
    void DatagramRunEnded();
    // The system dropped datagrams at the socket, its receive buffer full: `count` since the
    // bind, now more than before.
    void DatagramsLost(qint64 count);

private:
    void takeArrivals(bool willTakeAgain);
    void scheduleRaise();
    void raiseQueued();

    QPointer<QUdpSocket> m_socket;
    std::unique_ptr<DatagramReader> m_reader;
    QString m_remoteHost;
    int m_remotePort = 0;
    int m_requestedReceiveBuffer = 0;
    QStringList m_broadcastAdapters;
    QList<QNetworkAddressEntry> m_broadcastNetworks;
    ProgramWords m_words;
    int m_requestedSocketCount = 0;
    int m_receiveBuffers = 0; // while bound
    int m_socketCount = 0; // while bound
    // What answers that are not UTF-8 read in: the code page of the user's locale.
    const CodePage m_legacyCodePage = CodePage::ofEnvironment();

    DatagramQueue m_queue;
    // The datagram whose arrival is being raised, and the sender of the one last received.
    DatagramQueue::Taken m_current;
    DatagramBatch::Datagram m_lastSender;
    bool m_raiseScheduled = false;
    qint64 m_requestSentNs = 0; // on the clock of the times of receipt; 0: none sent
    mutable QHash<int, QString> m_adapterNames; // by index, since the bind
    qint64 m_lost = 0;
};
