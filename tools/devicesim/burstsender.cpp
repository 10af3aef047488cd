#include "burstsender.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int BatchSize = 64;
// About ten seconds of a send buffer that never drains.
constexpr int MaximumConsecutiveRetries = 100000;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString addressText(quint32 address)
{
    return QHostAddress(address).toString();
}

sockaddr_in socketAddress(quint32 address, quint16 port)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

void waitForRoom(int socket, int error)
{
    if (error == ENOBUFS) {
        // The queue below the socket is full; nothing to poll for, only time drains it.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        return;
    }
    pollfd descriptor {socket, POLLOUT, 0};
    ::poll(&descriptor, 1, 1);
}

} // namespace

BurstSender::~BurstSender()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

QString BurstSender::open(quint16 sourcePort)
{
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return u"cannot create a UDP socket: %1"_s.arg(systemError(errno));

    // A large send buffer lets a whole burst be queued without waiting.
    const int bufferSize = 4 * 1024 * 1024;
    ::setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);

    if (sourcePort != 0) {
        const sockaddr_in local = socketAddress(INADDR_ANY, sourcePort);
        if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
            return u"cannot bind the burst socket to port %1: %2"_s.arg(sourcePort)
                .arg(systemError(errno));
        }
    }
    return {};
}

SendReport BurstSender::send(quint32 destination, quint16 port, std::span<const Datagram> datagrams)
{
    SendReport report;
    if (m_socket < 0) {
        report.error = u"the burst socket is not open"_s;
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
            const Datagram &datagram = datagrams[next + i];
            vectors[i].iov_base = const_cast<char *>(datagram.payload.data());
            vectors[i].iov_len = size_t(datagram.payload.size());

            std::memset(&controls[i], 0, sizeof(Control));
            msghdr &header = messages[i].msg_hdr;
            header = msghdr {};
            header.msg_name = &target;
            header.msg_namelen = sizeof target;
            header.msg_iov = &vectors[i];
            header.msg_iovlen = 1;
            header.msg_control = controls[i].bytes;
            header.msg_controllen = sizeof controls[i].bytes;

            // ipi_spec_dst picks the source address; interface 0 leaves the route to the
            // kernel.
            cmsghdr *control = CMSG_FIRSTHDR(&header);
            control->cmsg_level = IPPROTO_IP;
            control->cmsg_type = IP_PKTINFO;
            control->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info {};
            info.ipi_spec_dst.s_addr = htonl(datagram.source);
            std::memcpy(CMSG_DATA(control), &info, sizeof info);
            messages[i].msg_len = 0;
        }

        int done = 0;
        int consecutiveRetries = 0;
        while (done < count) {
            const int sent
                = ::sendmmsg(m_socket, messages.data() + done, unsigned(count - done), 0);
            if (sent > 0) {
                done += sent;
                report.sent += sent;
                consecutiveRetries = 0;
                continue;
            }
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error == ENOBUFS || error == EAGAIN || error == EWOULDBLOCK) {
                ++report.retries;
                if (++consecutiveRetries > MaximumConsecutiveRetries) {
                    report.error
                        = u"the send buffer stayed full; %1 of %2 datagrams sent"_s.arg(report.sent)
                              .arg(datagrams.size());
                    return report;
                }
                waitForRoom(m_socket, error);
                continue;
            }
            const Datagram &failed = datagrams[next + size_t(done)];
            report.error = u"cannot send %1 bytes from %2 to %3:%4: %5"_s.arg(failed.payload.size())
                               .arg(addressText(failed.source), addressText(destination))
                               .arg(port)
                               .arg(systemError(error));
            return report;
        }
        next += size_t(count);
    }
    return report;
}

QString BurstSender::checkLocalAddresses(std::span<const quint32> addresses)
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
            ? u"%1 is not a local address (add it to an interface, or make its range "
              u"local: ip route add local NETWORK/PREFIX dev IFACE)"_s.arg(addressText(address))
            : u"cannot send from %1: %2"_s.arg(addressText(address), systemError(error));
        break;
    }
    ::close(probe);
    return failure;
}
