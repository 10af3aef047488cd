#include "udpendpoint.h"

#include "datagramtext.h"

#include <QElapsedTimer>
#include <QUdpSocket>
#include <QVariant>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// A run of raised datagrams lasts at most this long before the event loop gets its turn.
constexpr qint64 RaiseSliceNanoseconds = 4'000'000;
// While raising, the socket is drained again after this many datagrams, so that the
// operating system's buffer never fills during a burst.
constexpr int DrainEvery = 16;

QString privilegeAdvice(int port)
{
    return u"On Linux, ports below 1024 need a privilege. Either give the program the "
           "cap_net_bind_service capability (sudo setcap cap_net_bind_service=ep "
           "/usr/bin/vantrel-scanner), or let ordinary programs use port %1 and above "
           "(sudo sysctl net.ipv4.ip_unprivileged_port_start=%1)."_s.arg(port);
}

// Asks for the receive buffer; a privileged process may go past the system's usual limit.
void requestReceiveBuffer(QUdpSocket &socket, int bytes)
{
#ifdef Q_OS_LINUX
    const int descriptor = int(socket.socketDescriptor());
    if (::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0)
        return;
#endif
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, bytes);
}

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
    m_queue.clear();
    m_current = {};
    if (!m_socket)
        return;
    m_socket->disconnect(this);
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

void UDPEndpoint::SetLocalPort(int port)
{
    m_localPort = port;
}

Outcome UDPEndpoint::BindLocalPort(qint16 port)
{
    if (m_socket)
        return Outcome::failure(u"The endpoint is bound already."_s);
    if (port <= 0)
        return Outcome::failure(u"%1 is no port that can be bound."_s.arg(port));

    auto *socket = new QUdpSocket(this);
    // Exclusive: no other socket may share the port, so a second scanner gets a clear error
    // instead of stealing half of the answers. Qt allows broadcasts on every UDP socket.
    if (!socket->bind(QHostAddress::AnyIPv4, quint16(port), QAbstractSocket::DontShareAddress)) {
        QString reason = u"Port %1 could not be bound: %2."_s.arg(port).arg(socket->errorString());
        if (socket->error() == QAbstractSocket::SocketAccessError && port < 1024)
            reason += u" "_s + privilegeAdvice(port);
        delete socket;
        return Outcome::failure(reason);
    }
    requestReceiveBuffer(
        *socket, m_requestedReceiveBuffer > 0 ? m_requestedReceiveBuffer : ReceiveBufferSize);
    connect(socket, &QUdpSocket::readyRead, this, [this] {
        drainSocket();
        scheduleRaise();
    });
    m_socket = socket;
    // Anything that came in between the bind and the connection is waiting already.
    drainSocket();
    scheduleRaise();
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
    const qint64 written = m_socket->writeDatagram(payload, host, quint16(m_remotePort));
    if (written != payload.size())
        return Outcome::failure(
            u"The request to %1 port %2 could not be sent: %3."_s.arg(m_remoteHost)
                .arg(m_remotePort)
                .arg(m_socket->errorString()));
    return Outcome::success();
}

QString UDPEndpoint::ReceiveText()
{
    m_lastSender = m_current.senderAddress();
    return DecodeDatagram(m_current.data());
}

QString UDPEndpoint::SenderAddress() const
{
    bool isIPv4 = false;
    const quint32 address = m_lastSender.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(address).toString() : QString();
}

int UDPEndpoint::receiveBufferSize() const
{
    if (!m_socket)
        return 0;
    return m_socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
}

void UDPEndpoint::drainSocket()
{
    if (!m_socket)
        return;
    while (m_socket->hasPendingDatagrams()) {
        QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        m_queue.enqueue(std::move(datagram));
    }
}

void UDPEndpoint::scheduleRaise()
{
    if (m_raiseScheduled || m_queue.isEmpty())
        return;
    m_raiseScheduled = true;
    QMetaObject::invokeMethod(this, &UDPEndpoint::raiseQueued, Qt::QueuedConnection);
}

void UDPEndpoint::deferToRunEnd(QObject *context, std::function<void()> work)
{
    if (!m_raising) {
        work();
        return;
    }
    m_deferredContext = context;
    m_deferred = std::move(work);
}

void UDPEndpoint::runDeferred()
{
    const std::function<void()> work = std::exchange(m_deferred, {});
    const QPointer<QObject> context = std::exchange(m_deferredContext, nullptr);
    if (work && context)
        work();
}

void UDPEndpoint::raiseQueued()
{
    m_raiseScheduled = false;
    // A handler that spins the event loop may raise a nested run; each run ends on its own.
    const bool outerRun = std::exchange(m_raising, true);
    QElapsedTimer slice;
    slice.start();
    int raised = 0;
    while (!m_queue.isEmpty()) {
        m_current = m_queue.dequeue();
        emit DatagramArrived(qint32(m_current.data().size()));
        m_current = {};
        if (++raised % DrainEvery == 0)
            drainSocket();
        if (slice.nsecsElapsed() > RaiseSliceNanoseconds)
            break;
    }
    m_raising = outerRun;
    // Also after CloseEndpoint in a handler: the work is for a datagram raised before it.
    runDeferred();
    drainSocket();
    scheduleRaise();
}
