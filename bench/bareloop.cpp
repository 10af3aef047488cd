/*
 * Binds the whole group of sockets, has the sender started, broadcasts one request from the first
 * socket and then counts the answers from all of them. The order matters: a datagram that comes
 * early finds a bound socket with its buffer already sized. Nothing reads the contents, so all
 * sockets share one set of message slots, overwritten by each call. A failure returns at once with
 * an "error" object, and the group's destructor closes what was opened until then.
 */
#include "bareloop.h"

#include "discovery/common/ports.h"
#include "harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int Batch = 64;
// Room for the largest datagram IPv4 carries, so that no size is cut.
constexpr size_t SlotSize = 65536;

// Call it straight after the call that failed, since a later system call may overwrite errno. The
// returned object is built before the sockets are closed, so closing them cannot change the text.
QJsonObject failure(const QString &what)
{
    return {{u"error"_s, u"%1: %2"_s.arg(what, QString::fromLocal8Bit(std::strerror(errno)))}};
}

// Closes the sockets whatever way the loop ends.
struct Sockets
{
    std::vector<int> descriptors;
    ~Sockets()
    {
        for (const int descriptor : descriptors)
            ::close(descriptor);
    }
};

// Takes host and port in host byte order and converts both to the network order the socket calls
// need.
sockaddr_in address(quint32 host, quint16 port)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(host);
    result.sin_port = htons(port);
    return result;
}

} // namespace

QJsonObject runBareLoop(int bufferBytes, int sockets, qint64 expected, qsizetype expectedSize,
                        int idleMs, const std::function<QString()> &startSender)
{
    Sockets group;
    const int on = 1;
    const sockaddr_in local = address(INADDR_ANY, Discovery::ScannerPort);
    int granted = 0;
    for (int i = 0; i < sockets; ++i) {
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket < 0)
            return failure(u"cannot create a UDP socket"_s);
        // Stored before anything else can fail, so that an early return closes this socket too.
        group.descriptors.push_back(socket);
        ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        // Each socket of a group needs this before its bind, or the second bind to the port fails.
        // A lone socket goes without it, so it does not share the port.
        if (sockets > 1)
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        if (::bind(socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
            return failure(u"cannot bind port %1"_s.arg(Discovery::ScannerPort));
        // The same request as the scanner's endpoint: forced past the usual limit where allowed.
        if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
            ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        int buffer = 0;
        socklen_t length = sizeof buffer;
        ::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &buffer, &length);
        // Linux reports twice the size that was set: a request of 212,992 bytes reads back as
        // 425,984, and two such sockets add up to 851,968.
        granted += buffer;
    }
    if (const QString error = startSender(); !error.isEmpty())
        return {{u"error"_s, error}};

    // One block of 64 x 65,536 bytes, 4 MiB. It must not be resized later, because the vectors
    // point into it.
    std::vector<char> buffers(SlotSize * Batch);
    std::array<iovec, Batch> vectors {};
    std::array<mmsghdr, Batch> messages {};
    for (size_t i = 0; i < Batch; ++i) {
        vectors[i] = iovec {buffers.data() + SlotSize * i, SlotSize};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    static constexpr char request[] = "hip/1.0\nrequest: echo";
    const sockaddr_in target = address(INADDR_BROADCAST, Discovery::DevicePort);
    const qint64 start = Bench::nowNs();
    if (::sendto(group.descriptors.front(), request, sizeof request - 1, 0,
                 reinterpret_cast<const sockaddr *>(&target), sizeof target)
        != qint64(sizeof request - 1))
        return failure(u"cannot send the request"_s);

    qint64 received = 0;
    qint64 wrongSize = 0;
    qint64 lastActivity = start;
    qint64 lastArrival = start;
    // Built once and used for every poll, which writes only the revents fields.
    std::vector<pollfd> watched;
    for (const int socket : group.descriptors)
        watched.push_back(pollfd {socket, POLLIN, 0});
    // A batch is counted whole, so the count can pass `expected`: at 990 of 1,000, a full batch of
    // 64 gives 1,054.
    while (received < expected) {
        bool readAny = false;
        // One pass takes at most one batch from each socket, so a busy one cannot hold up the
        // others.
        for (const int socket : group.descriptors) {
            const int count = ::recvmmsg(socket, messages.data(), Batch, MSG_DONTWAIT, nullptr);
            if (count > 0) {
                for (int i = 0; i < count; ++i)
                    wrongSize += expectedSize > 0 && qsizetype(messages[i].msg_len) != expectedSize;
                received += count;
                // An empty queue or an interrupting signal is no failure; the pass just counts
                // nothing for this socket.
                readAny = true;
            } else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return failure(u"recvmmsg failed"_s);
            }
        }
        if (readAny) {
            lastActivity = lastArrival = Bench::nowNs();
            continue;
        }
        ::poll(watched.data(), watched.size(), 20);
        // The poll returns after at most about 20 ms, so silence is noticed at most about that
        // much after idleMs. The product is taken in 64 bits, as 3,000 ms is already 3,000,000,000
        // ns.
        if (Bench::nowNs() - lastActivity > qint64(idleMs) * 1'000'000)
            break;
    }
    // The loop has no rows to place, so both "raised" and "placed" carry the datagram count, and a
    // report can read the same keys for every receiver. With no answer at all elapsedMs is 0.
    return {{u"bufferGranted"_s, granted}, {u"sockets"_s, sockets},
            {u"raised"_s, received},       {u"placed"_s, received},
            {u"wrongSize"_s, wrongSize},   {u"elapsedMs"_s, double(lastArrival - start) / 1e6}};
}
