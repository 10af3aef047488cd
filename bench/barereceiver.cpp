/*
 * Counts the answers to one broadcast request over a single non-blocking UDP socket. The socket is
 * the only state: open() creates and binds it, run() sends and reads through it, and the
 * destructor closes it, so open() must succeed before run(). The message slots and figures are
 * local to run(), but datagrams still queued in the socket count in the next run.
 */
#include "barereceiver.h"

#include "benchfigures.h"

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

constexpr int ScannerPort = 1010;
constexpr int DevicePort = 8002;
constexpr int Batch = 64;
// Room for the largest datagram IPv4 carries, so that no size is cut.
constexpr size_t SlotSize = 65536;

// Reads errno, so it has to follow the failing call directly.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// The descriptor is -1 until a socket is created, and then there is nothing to close. After a
// failed bind it is still set, and is closed here.
BareReceiver::~BareReceiver()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

QString BareReceiver::open(int bufferBytes)
{
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_socket < 0)
        return u"cannot create a UDP socket: "_s + systemError();
    const int on = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(ScannerPort);
    if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
        return u"cannot bind port %1: %2"_s.arg(ScannerPort).arg(systemError());
    // The same request as the scanner's endpoint: forced past the usual limit where allowed.
    if (::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    return {};
}

// Gives 0 when there is no socket or the query fails. Linux counts its own overhead in the figure,
// so it is double the size that was set.
int BareReceiver::grantedBuffer() const
{
    int size = 0;
    socklen_t length = sizeof size;
    if (m_socket < 0 || ::getsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        return 0;
    return size;
}

BareReceiver::Figures BareReceiver::run(qint64 expected, qsizetype expectedSize, int idleMs)
{
    Figures figures;
    // The slots take 4 MiB together, so they live on the heap and not on the stack. The vectors
    // keep pointers into them, and one set-up serves every recvmmsg call.
    std::vector<char> buffers(SlotSize * Batch);
    std::array<iovec, Batch> vectors {};
    std::array<mmsghdr, Batch> messages {};
    for (int i = 0; i < Batch; ++i) {
        vectors[i] = iovec {buffers.data() + SlotSize * size_t(i), SlotSize};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }

    static constexpr char request[] = "hip/1.0\nrequest: echo";
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    target.sin_port = htons(DevicePort);

    // Taken before the send, so lastArrivalNs includes the time the send itself takes.
    const qint64 start = BenchFigures::monotonicNanoseconds();
    // The array ends in a zero byte that is not part of the request: sizeof gives 22, and 21 bytes
    // go out.
    if (::sendto(m_socket, request, sizeof request - 1, 0,
                 reinterpret_cast<const sockaddr *>(&target), sizeof target)
        != qint64(sizeof request - 1)) {
        figures.error = u"cannot send the request: "_s + systemError();
        return figures;
    }

    // Starts at the request, so that a run without any answer also ends after idleMs.
    qint64 lastActivity = start;
    while (figures.received < expected) {
        const int count = ::recvmmsg(m_socket, messages.data(), Batch, MSG_DONTWAIT, nullptr);
        if (count > 0) {
            for (int i = 0; i < count; ++i) {
                // An expectedSize of 0 or less turns the check off. Datagrams of another size
                // still count as received.
                if (expectedSize > 0 && qsizetype(messages[i].msg_len) != expectedSize)
                    ++figures.wrongSize;
            }
            figures.received += count;
            lastActivity = BenchFigures::monotonicNanoseconds();
            // Read once for each batch, so this is when the batch was taken, not when its last
            // datagram reached the system.
            figures.lastArrivalNs = lastActivity - start;
            continue;
        }
        // An empty queue and an interrupting signal lead on to the poll; other errors end the run,
        // with the figures so far kept beside the error.
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            figures.error = u"recvmmsg failed: "_s + systemError();
            return figures;
        }
        // Sleeps until data comes, for at most 20 ms, so that the idle limit is checked even in
        // silence.
        pollfd descriptor {m_socket, POLLIN, 0};
        ::poll(&descriptor, 1, 20);
        if (BenchFigures::monotonicNanoseconds() - lastActivity > qint64(idleMs) * 1'000'000)
            break;
    }
    // Running into the idle limit is not an error: the caller sees it from `received` being below
    // `expected`.
    return figures;
}
