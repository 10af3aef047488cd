#include "discovery/endpoint/udpendpoint.h"

#include "discovery/broadcast/broadcastsend.h"
#include "discovery/broadcast/sendfailuretext.h"
#include "discovery/common/systemerror.h"
#include "discovery/endpoint/datagramreader.h"
#include "discovery/privilege/privilegedbind.h"
#include "discovery/reply/datagramtext.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A run of raised datagrams lasts at most this long before the event loop gets its turn. Each
// turn may repaint the window, which costs milliseconds, so a run is long enough to carry
// thousands of answers, and short enough that a click is served within a frame (16 ms): it
// waits for the rest of the run and, at most, one repaint.
constexpr std::chrono::nanoseconds RaiseSlice = 10ms;
// Within a run, an empty queue waits this long for more of a burst that is still coming,
// rather than handing the event loop a repaint after every few answers.
constexpr std::chrono::nanoseconds BurstGap = 1ms;
// While raising, what has arrived meanwhile joins the queue after this many datagrams.
constexpr int TakeEvery = 16;

} // namespace

UDPEndpoint::UDPEndpoint(QObject *parent)
    : QObject(parent)
{ }

UDPEndpoint::~UDPEndpoint()
{
    CloseEndpoint();
}

bool UDPEndpoint::isBound() const
{
    return m_socket && m_socket->state() == QAbstractSocket::BoundState;
}

void UDPEndpoint::CloseEndpoint()
{
    m_reader.reset();
    m_queue.clear();
    m_current = {};
    m_lost = 0;
    m_broadcastNetworks.clear();
    m_receiveBuffers = 0;
    m_socketCount = 0;
    m_adapterNames.clear(); // an index may name another adapter by the next scan
    if (!m_socket)
        return;
    m_socket->close(); // releases the port at once
    m_socket->deleteLater();
    m_socket = nullptr;
}

void UDPEndpoint::SetRemoteHost(const QString &host)
{
    m_remoteHost = host;
}

void UDPEndpoint::SetRemotePort(int port)
{
    m_remotePort = port;
}

void UDPEndpoint::SetLocalPort(int /*port*/) { }

Outcome UDPEndpoint::BindLocalPort(qint16 port)
{
    if (m_socket)
        return Outcome::failure(u"The endpoint is bound already."_s);
    if (port <= 0)
        return Outcome::failure(u"%1 is no port that can be bound."_s.arg(port));

    const int count
        = m_requestedSocketCount > 0 ? m_requestedSocketCount : DatagramReader::GroupSize;
    // Before the bind, so that every broadcast the group may receive comes after them.
    const std::optional<CastCounters> castsBefore = CastCountersBefore();
    // Where this process may not bind the port, the bind helper does (privilegedbind.h).
    BoundSockets bound = BindPort(port, count, m_words);
    if (!bound.outcome)
        return bound.outcome;
    // The system caps the request at its limit (net.core.rmem_max on Linux); asking past it
    // would need a privilege the scanner does not hold. Each socket asks for the whole buffer:
    // the answers of one device all reach the same socket.
    const int request = m_requestedReceiveBuffer > 0 ? m_requestedReceiveBuffer : ReceiveBufferSize;
    int granted = 0;
    for (const Descriptor &member : bound.sockets) {
        ::setsockopt(member.get(), SOL_SOCKET, SO_RCVBUF, &request, sizeof request);
        int buffer = 0;
        socklen_t size = sizeof buffer;
        if (::getsockopt(member.get(), SOL_SOCKET, SO_RCVBUF, &buffer, &size) == 0)
            granted += buffer;
    }

    // The first socket also sends: Qt allows broadcasts on the sockets it creates, not on those
    // it is given.
    auto *socket = new QUdpSocket(this);
    const int first = bound.sockets.front().get();
    const int allowed = 1;
    QString unusable;
    if (::setsockopt(first, SOL_SOCKET, SO_BROADCAST, &allowed, sizeof allowed) != 0)
        unusable = SystemErrorText(errno);
    else if (!socket->setSocketDescriptor(first, QAbstractSocket::BoundState))
        unusable = socket->errorString();
    if (!unusable.isEmpty()) {
        delete socket;
        return Outcome::failure(
            u"The socket bound to port %1 cannot be used: %2."_s.arg(port).arg(unusable));
    }
    bound.sockets.front().release(); // the socket's now
    bound.sockets.erase(bound.sockets.begin());
    m_socket = socket;
    m_socketCount = int(bound.sockets.size()) + 1;
    m_receiveBuffers = granted;
    m_reader = std::make_unique<DatagramReader>(
        *socket, std::move(bound.sockets), this,
        [this] {
            // During a burst the next run is on its way, behind whatever the user did meanwhile.
            // After a quiet spell the run starts at once, not at a further turn of the event loop,
            // which may repaint the window first.
            if (m_raiseScheduled)
                takeArrivals(false);
            else
                raiseQueued();
        },
        castsBefore);
    if (const Outcome started = m_reader->start(); !started) {
        CloseEndpoint();
        return Outcome::failure(u"Port %1: %2"_s.arg(port).arg(started.errorText()));
    }
    return Outcome::success();
}

Outcome UDPEndpoint::SendText(const QString &text)
{
    if (!m_socket)
        return Outcome::failure(u"Nothing can be sent: the endpoint is not bound."_s);
    const QHostAddress host(m_remoteHost);
    if (host.protocol() != QAbstractSocket::IPv4Protocol)
        return Outcome::failure(u"\"%1\" is no IPv4 address."_s.arg(m_remoteHost));
    if (m_remotePort <= 0 || m_remotePort > 65535)
        return Outcome::failure(u"%1 is no port that can be sent to."_s.arg(m_remotePort));

    const QByteArray payload = EncodeDatagram(text);
    m_requestSentNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    // Sent as it is, the limited broadcast would leave through one adapter only.
    if (host == QHostAddress(QHostAddress::Broadcast)) {
        m_broadcastNetworks.clear();
        return SendThroughEveryNetwork(*m_socket, payload, quint16(m_remotePort),
                                       m_broadcastAdapters, m_words, &m_broadcastNetworks);
    }
    const qint64 written = m_socket->writeDatagram(payload, host, quint16(m_remotePort));
    // Qt keeps no system error code, but errno still holds the failed send's.
    const int error = written < 0 ? errno : 0;
    if (written != payload.size())
        return Outcome::failure(
            SendFailureText(m_remoteHost, m_remotePort, error, m_socket->errorString(), m_words));
    return Outcome::success();
}

int UDPEndpoint::sendPayloadTo(quint32 address, const QByteArray &payload)
{
    if (!m_socket)
        return ENOTCONN;
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(m_remotePort));
    to.sin_addr.s_addr = htonl(address);
    // Straight to the system: its error code tells a full buffer from a refusal, which Qt's
    // error does not.
    const ssize_t sent
        = ::sendto(int(m_socket->socketDescriptor()), payload.constData(), size_t(payload.size()),
                   MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    if (sent == payload.size())
        return 0;
    return sent < 0 ? errno : EMSGSIZE;
}

qsizetype UDPEndpoint::readerHeldPeak() const
{
    return m_reader ? m_reader->heldPeak() : 0;
}

QString UDPEndpoint::ReceiveText()
{
    m_lastSender = m_current.datagram;
    return DecodeDatagram(m_current.payload(), m_legacyCodePage);
}

QString UDPEndpoint::SenderAddress() const
{
    return m_lastSender.fromIPv4 ? QHostAddress(m_lastSender.sender).toString() : QString();
}

QString UDPEndpoint::ArrivalAdapter() const
{
    const int index = m_lastSender.adapterIndex;
    if (index <= 0)
        return QString();
    // A burst comes through one or two adapters: each is looked up once, not per answer.
    auto known = m_adapterNames.constFind(index);
    if (known == m_adapterNames.cend())
        known = m_adapterNames.insert(index, QNetworkInterface::interfaceNameFromIndex(index));
    return *known;
}

std::optional<qint64> UDPEndpoint::MillisecondsSinceRequest() const
{
    if (m_requestSentNs == 0 || m_lastSender.receivedNs == 0)
        return std::nullopt;
    // An answer to an earlier request may have come before this one went out.
    return std::max<qint64>(0, (m_lastSender.receivedNs - m_requestSentNs) / 1'000'000);
}

// Moves what the reader holds into the queue. `willTakeAgain`: a run goes on and takes again
// by itself, so the reader need not call for it.
void UDPEndpoint::takeArrivals(bool willTakeAgain)
{
    if (!m_reader)
        return;
    for (DatagramBatch &batch : m_reader->take(willTakeAgain))
        m_queue.enqueue(std::move(batch));
    if (const qint64 lost = m_reader->droppedCount(); lost > m_lost) {
        m_lost = lost;
        emit DatagramsLost(lost);
    }
}

void UDPEndpoint::scheduleRaise()
{
    if (m_raiseScheduled || m_queue.isEmpty())
        return;
    m_raiseScheduled = true;
    QMetaObject::invokeMethod(this, &UDPEndpoint::raiseQueued, Qt::QueuedConnection);
}

// One run: raises queued datagrams until the queue has run dry or the run's time is up.
void UDPEndpoint::raiseQueued()
{
    m_raiseScheduled = false;
    QElapsedTimer slice;
    slice.start();
    int raised = 0;
    while (true) {
        if (m_queue.isEmpty()) {
            // A burst still coming is taken in the same run. After CloseEndpoint in a handler
            // there is no reader, and nothing is raised after it.
            const auto left = RaiseSlice - std::chrono::nanoseconds(slice.nsecsElapsed());
            if (!m_reader || !m_reader->waitForMore(std::min(left, BurstGap)))
                break;
            takeArrivals(true);
            if (m_queue.isEmpty())
                break;
        }
        m_current = m_queue.takeNext();
        ++raised;
        emit DatagramArrived(qint32(m_current.datagram.size));
        if (m_reader) // a handler may have closed the endpoint
            m_reader->release(m_current.batchDone);
        m_current = {};
        if (raised % TakeEvery == 0) {
            takeArrivals(true);
            // The reader may be waiting for this very CPU, while a burst fills the socket's
            // buffer: it gets its turn now rather than when the scheduler's slice ends,
            // milliseconds later. With nobody waiting this returns at once.
            std::this_thread::yield();
        }
        if (std::chrono::nanoseconds(slice.nsecsElapsed()) > RaiseSlice)
            break;
    }
    // Also after CloseEndpoint in a handler: the run raised datagrams before it.
    if (raised > 0)
        emit DatagramRunEnded();
    takeArrivals(false);
    scheduleRaise();
}
