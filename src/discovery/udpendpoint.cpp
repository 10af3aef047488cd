#include "udpendpoint.h"

#include "datagramtext.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <utility>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#endif

using namespace Qt::StringLiterals;

namespace {

// A run of raised datagrams lasts at most this long before the event loop gets its turn. Each
// turn may repaint the window, which costs milliseconds, so a run is long enough to carry
// thousands of answers, and short enough that a click waits no longer than a frame or two.
constexpr qint64 RaiseSliceNanoseconds = 16'000'000;
// Within a run, an empty queue waits this long for more of a burst that is still coming,
// rather than handing the event loop a repaint after every few answers.
constexpr qint64 BurstGapNanoseconds = 1'000'000;
// While raising, what has arrived meanwhile joins the queue after this many datagrams.
constexpr int DrainEvery = 16;

#ifdef Q_OS_LINUX
// Datagrams taken by one recvmmsg(2) call, each into a slot that holds the largest one.
constexpr int ReadBatch = 64;
constexpr size_t ReadSlotSize = 65536;
// The bytes of one batch stay below this where the datagrams allow: a size the allocator
// keeps and reuses.
constexpr qsizetype BatchBytes = 96 * 1024;
#endif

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
    stopReader();
    m_queue.clear();
    m_next = 0;
    m_currentBytes = {};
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
    m_socket = socket;
#ifndef Q_OS_LINUX
    connect(socket, &QUdpSocket::readyRead, this, [this] {
        takeArrivals();
        scheduleRaise();
    });
    // Anything that came in between the bind and the connection is waiting already.
    takeArrivals();
    scheduleRaise();
#endif
    // The reader takes in at once anything that came in since the bind.
    if (const Outcome started = startReader(); !started) {
        CloseEndpoint();
        return started;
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
    m_lastSender = m_current;
    return DecodeDatagram(QByteArrayView(m_currentBytes).sliced(m_current.offset, m_current.size),
                          m_legacyCodePage);
}

QString UDPEndpoint::SenderAddress() const
{
    return m_lastSender.fromIPv4 ? QHostAddress(m_lastSender.sender).toString() : QString();
}

int UDPEndpoint::receiveBufferSize() const
{
    if (!m_socket)
        return 0;
    return m_socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
}

#ifdef Q_OS_LINUX

Outcome UDPEndpoint::startReader()
{
    m_wakeReader = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeReader < 0)
        return Outcome::failure(u"Port %1 cannot be read: %2."_s.arg(m_socket->localPort())
                                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
    const int descriptor = int(m_socket->socketDescriptor());
    try {
        m_reader
            = std::thread([this, descriptor, wake = m_wakeReader] { readLoop(descriptor, wake); });
    } catch (const std::system_error &error) {
        return Outcome::failure(u"Port %1 cannot be read: %2."_s.arg(m_socket->localPort())
                                    .arg(QString::fromLocal8Bit(error.what())));
    }
    ::pthread_setname_np(m_reader.native_handle(), "udp-reader");
    return Outcome::success();
}

void UDPEndpoint::stopReader()
{
    if (m_reader.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeReader, &one, sizeof one);
        m_reader.join();
    }
    if (m_wakeReader >= 0) {
        ::close(m_wakeReader);
        m_wakeReader = -1;
    }
    const std::lock_guard lock(m_incomingLock);
    m_incoming.clear();
    m_takeScheduled = false;
}

// The reader thread: sleeps until the socket is readable, then takes every waiting datagram,
// a batch per system call, and hands them over. It touches no Qt object of the endpoint's
// thread.
void UDPEndpoint::readLoop(int descriptor, int wake)
{
    // Pages of the slots are only touched by the datagrams that land in them.
    const auto buffer = std::make_unique_for_overwrite<char[]>(ReadBatch * ReadSlotSize);
    std::array<mmsghdr, ReadBatch> messages {};
    std::array<iovec, ReadBatch> vectors {};
    std::array<sockaddr_in, ReadBatch> senders {};
    while (true) {
        std::array<pollfd, 2> watched {pollfd {descriptor, POLLIN, 0}, pollfd {wake, POLLIN, 0}};
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            qWarning("The endpoint's reader stops: %s", std::strerror(errno));
            return;
        }
        if (watched[1].revents != 0)
            return;
        while (true) {
            for (int i = 0; i < ReadBatch; ++i) {
                vectors[i] = iovec {buffer.get() + ReadSlotSize * size_t(i), ReadSlotSize};
                msghdr &header = messages[i].msg_hdr;
                header = msghdr {};
                header.msg_name = &senders[i];
                header.msg_namelen = sizeof senders[i];
                header.msg_iov = &vectors[i];
                header.msg_iovlen = 1;
            }
            const int count
                = ::recvmmsg(descriptor, messages.data(), ReadBatch, MSG_DONTWAIT, nullptr);
            if (count <= 0)
                break; // nothing waits any more, or an error that the next poll reports again
            qsizetype remaining = 0;
            for (int i = 0; i < count; ++i)
                remaining += qsizetype(messages[i].msg_len);
            Batch batch;
            for (int i = 0; i < count; ++i) {
                const auto size = qsizetype(messages[i].msg_len);
                // Batches stay small where the datagrams allow: a block of megabytes would be
                // fresh memory every time, paid for page by page.
                if (!batch.datagrams.isEmpty() && batch.bytes.size() + size > BatchBytes)
                    handOver(std::exchange(batch, {}));
                if (batch.datagrams.isEmpty()) {
                    batch.bytes.reserve(std::max(size, std::min(remaining, BatchBytes)));
                    batch.datagrams.reserve(count - i);
                }
                const sockaddr_in &sender = senders[i];
                const bool fromIPv4 = messages[i].msg_hdr.msg_namelen >= sizeof sender
                    && sender.sin_family == AF_INET;
                batch.datagrams.append(
                    Batch::Datagram {batch.bytes.size(), size,
                                     fromIPv4 ? ntohl(sender.sin_addr.s_addr) : 0, fromIPv4});
                batch.bytes.append(static_cast<const char *>(vectors[i].iov_base), size);
                remaining -= size;
            }
            handOver(std::move(batch));
        }
    }
}

void UDPEndpoint::handOver(Batch &&batch)
{
    bool post = false;
    {
        const std::lock_guard lock(m_incomingLock);
        m_incoming.append(std::move(batch));
        post = !std::exchange(m_takeScheduled, true);
    }
    m_incomingArrived.notify_one();
    if (post)
        QMetaObject::invokeMethod(
            this,
            [this] {
                takeArrivals();
                scheduleRaise();
            },
            Qt::QueuedConnection);
}

void UDPEndpoint::takeArrivals()
{
    const std::lock_guard lock(m_incomingLock);
    for (Batch &batch : m_incoming)
        enqueue(std::move(batch));
    m_incoming.clear();
    // While datagrams wait here, raising goes on and takes the next ones itself; only an
    // endpoint that has run dry needs the reader to call it.
    m_takeScheduled = !m_queue.isEmpty();
}

bool UDPEndpoint::waitForArrivals(qint64 nanoseconds)
{
    if (!m_reader.joinable() || nanoseconds <= 0)
        return false;
    std::unique_lock lock(m_incomingLock);
    return m_incomingArrived.wait_for(lock, std::chrono::nanoseconds(nanoseconds),
                                      [this] { return !m_incoming.isEmpty(); });
}

#else

Outcome UDPEndpoint::startReader()
{
    return Outcome::success();
}

void UDPEndpoint::stopReader() { }

void UDPEndpoint::takeArrivals()
{
    if (!m_socket)
        return;
    Batch batch;
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        bool fromIPv4 = false;
        const quint32 sender = datagram.senderAddress().toIPv4Address(&fromIPv4);
        batch.datagrams.append(
            Batch::Datagram {batch.bytes.size(), datagram.data().size(), sender, fromIPv4});
        batch.bytes.append(datagram.data());
    }
    enqueue(std::move(batch));
}

bool UDPEndpoint::waitForArrivals(qint64)
{
    // Arrivals are taken when the socket reports them.
    return false;
}

#endif

void UDPEndpoint::enqueue(Batch &&batch)
{
    if (!batch.datagrams.isEmpty())
        m_queue.enqueue(std::move(batch));
}

void UDPEndpoint::takeNext()
{
    const Batch &first = m_queue.head();
    m_current = first.datagrams[m_next];
    m_currentBytes = first.bytes;
    if (++m_next == first.datagrams.size()) {
        m_queue.dequeue();
        m_next = 0;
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
    while (true) {
        if (m_queue.isEmpty()) {
            // A burst still coming is taken in the same run. After CloseEndpoint in a handler
            // nothing is waited for: nothing is raised after it.
            const qint64 left = RaiseSliceNanoseconds - slice.nsecsElapsed();
            if (!waitForArrivals(std::min(left, BurstGapNanoseconds)))
                break;
            takeArrivals();
            if (m_queue.isEmpty())
                break;
        }
        takeNext();
        emit DatagramArrived(qint32(m_current.size));
        m_currentBytes = {};
        m_current = {};
        if (++raised % DrainEvery == 0)
            takeArrivals();
        if (slice.nsecsElapsed() > RaiseSliceNanoseconds)
            break;
    }
    m_raising = outerRun;
    // Also after CloseEndpoint in a handler: the work is for a datagram raised before it.
    runDeferred();
    takeArrivals();
    scheduleRaise();
}
