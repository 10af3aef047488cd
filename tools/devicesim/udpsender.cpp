#include "udpsender.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int BatchSize = 64;
// How long a queue may stay full before the send gives up.
constexpr std::chrono::seconds MaximumStall {10};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString addressText(quint32 address)
{
    return QHostAddress(address).toString();
}

QString notLocal(quint32 address)
{
    return u"cannot send from %1: it is not a local address (add it to an interface, or make "
           u"its range local: ip route add local NETWORK/PREFIX dev IFACE)"_s.arg(
               addressText(address));
}

sockaddr_in socketAddress(quint32 address, quint16 port)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

// Waits longer the more often the queue was found full: a retry that gets part of a
// fragmented datagram into the queue before failing only keeps the queue full.
void waitForRoom(int socket, int error, int attempt)
{
    if (error == ENOBUFS) {
        // The device queue is full; there is nothing to poll for, only time drains it.
        const auto pause = std::chrono::microseconds(100 << std::min(attempt, 10));
        std::this_thread::sleep_for(pause);
        return;
    }
    pollfd descriptor {socket, POLLOUT, 0};
    ::poll(&descriptor, 1, 10);
}

// Reads away the errors that ICMP messages reported for earlier datagrams; returns how many.
int drainErrorQueue(int socket)
{
    int drained = 0;
    char buffer[256];
    iovec vector {buffer, sizeof buffer};
    msghdr header {};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    while (::recvmsg(socket, &header, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0)
        ++drained;
    return drained;
}

} // namespace

UdpSender::~UdpSender()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

QString UdpSender::open(quint32 address, quint16 port)
{
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return u"cannot create a UDP socket: %1"_s.arg(systemError(errno));

    // A large send buffer lets a whole burst be queued without waiting.
    const int bufferSize = 4 * 1024 * 1024;
    ::setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    // Without IP_RECVERR the kernel hides a full device queue (ENOBUFS) from UDP senders and
    // drops the datagram; with it the send fails and is made again.
    const int on = 1;
    ::setsockopt(m_socket, IPPROTO_IP, IP_RECVERR, &on, sizeof on);

    if (address == INADDR_ANY && port == 0)
        return {};
    const sockaddr_in local = socketAddress(address, port);
    if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0)
        return {};
    const int error = errno;
    if (error == EADDRNOTAVAIL)
        return notLocal(address);
    return u"cannot send from %1 port %2: %3"_s.arg(addressText(address))
        .arg(port)
        .arg(systemError(error));
}

SendReport UdpSender::send(quint32 destination, quint16 port, std::span<const Datagram> datagrams)
{
    SendReport report;
    if (m_socket < 0) {
        report.error = u"the sending socket is not open"_s;
        return report;
    }

    sockaddr_in target = socketAddress(destination, port);
    std::array<mmsghdr, BatchSize> messages;
    std::array<iovec, BatchSize> vectors;
    union Control {
        cmsghdr alignment;
        char bytes[CMSG_SPACE(sizeof(in_pktinfo))];
    };
    std::array<Control, BatchSize> controls;

    size_t next = 0;
    while (next < datagrams.size()) {
        const int count = int(std::min<size_t>(BatchSize, datagrams.size() - next));
        for (int i = 0; i < count; ++i) {
            const Datagram &datagram = datagrams[next + size_t(i)];
            vectors[i].iov_base = const_cast<char *>(datagram.payload.data());
            vectors[i].iov_len = size_t(datagram.payload.size());

            msghdr &header = messages[i].msg_hdr;
            header = msghdr {};
            header.msg_name = &target;
            header.msg_namelen = sizeof target;
            header.msg_iov = &vectors[i];
            header.msg_iovlen = 1;
            messages[i].msg_len = 0;
            if (datagram.source == 0)
                continue;

            // ipi_spec_dst picks the source address; interface 0 leaves the route to the
            // kernel.
            std::memset(&controls[i], 0, sizeof(Control));
            header.msg_control = controls[i].bytes;
            header.msg_controllen = sizeof controls[i].bytes;
            cmsghdr *control = CMSG_FIRSTHDR(&header);
            control->cmsg_level = IPPROTO_IP;
            control->cmsg_type = IP_PKTINFO;
            control->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info {};
            info.ipi_spec_dst.s_addr = htonl(datagram.source);
            std::memcpy(CMSG_DATA(control), &info, sizeof info);
        }

        int done = 0;
        int consecutiveRetries = 0;
        auto lastProgress = std::chrono::steady_clock::now();
        while (done < count) {
            const int sent
                = ::sendmmsg(m_socket, messages.data() + done, unsigned(count - done), 0);
            if (sent > 0) {
                // A short count means the next message failed and its error is lost; the
                // next call sends it again. Unless the error was an ICMP report about an
                // earlier datagram, the queue was full.
                if (sent < count - done && drainErrorQueue(m_socket) == 0)
                    ++report.retries;
                else if (sent == count - done)
                    consecutiveRetries = 0;
                done += sent;
                report.sent += sent;
                lastProgress = std::chrono::steady_clock::now();
                continue;
            }
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error == ENOBUFS || error == EAGAIN || error == EWOULDBLOCK) {
                ++report.retries;
                if (std::chrono::steady_clock::now() - lastProgress > MaximumStall) {
                    report.error
                        = u"the send queue stayed full; %1 of %2 datagrams sent"_s.arg(report.sent)
                              .arg(datagrams.size());
                    return report;
                }
                waitForRoom(m_socket, error, consecutiveRetries++);
                continue;
            }
            // With IP_RECVERR an ICMP error about an earlier datagram (port unreachable, say)
            // fails the next send once; that datagram was not sent, so it goes again.
            if (drainErrorQueue(m_socket) > 0)
                continue;

            const Datagram &failed = datagrams[next + size_t(done)];
            sockaddr_in local {};
            socklen_t localSize = sizeof local;
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&local), &localSize);
            const quint32 source
                = failed.source != 0 ? failed.source : ntohl(local.sin_addr.s_addr);
            report.error = u"cannot send %1 bytes from %2 to %3:%4: %5"_s.arg(failed.payload.size())
                               .arg(addressText(source), addressText(destination))
                               .arg(port)
                               .arg(systemError(error));
            if (error == ENETUNREACH)
                report.error += u" (is %1 a local address?)"_s.arg(addressText(source));
            return report;
        }
        next += size_t(count);
        if (m_batchPause.count() > 0 && next < datagrams.size())
            std::this_thread::sleep_for(m_batchPause);
    }
    return report;
}

QString UdpSender::checkLocalAddresses(std::span<const quint32> addresses)
{
    int probe = -1;
    const auto openProbe = [&probe] {
        if (probe >= 0)
            ::close(probe);
        probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Binding then checks the address without taking a port, which also leaves the
        // socket free to be bound again: one socket checks a whole range quickly.
        const int on = 1;
        if (probe >= 0)
            ::setsockopt(probe, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        return probe >= 0;
    };
    if (!openProbe())
        return u"cannot create a UDP socket: %1"_s.arg(systemError(errno));

    QString failure;
    for (const quint32 address : addresses) {
        const sockaddr_in local = socketAddress(address, 0);
        const auto bindProbe = [&] {
            return ::bind(probe, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0;
        };
        bool bound = bindProbe();
        if (!bound && errno == EINVAL) {
            // This kernel does not allow the second bind: fall back to a socket per address.
            if (!openProbe()) {
                failure = u"cannot create a UDP socket: %1"_s.arg(systemError(errno));
                break;
            }
            bound = bindProbe();
        }
        if (bound)
            continue;
        const int error = errno;
        failure = error == EADDRNOTAVAIL
            ? notLocal(address)
            : u"cannot send from %1: %2"_s.arg(addressText(address), systemError(error));
        break;
    }
    if (probe >= 0)
        ::close(probe);
    return failure;
}
