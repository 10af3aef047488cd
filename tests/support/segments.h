#pragma once

// Test helpers for suites that run in a private network of several segments, made by
// `tools/private-network --segments S`: segment K links the scanner's adapter scan(K-1),
// 10.88.(K-1).1, to a namespace of its own whose adapter dev(K-1) holds the devices'
// addresses from 10.88.(K-1).2.

#include "discovery/common/ports.h"
#include "support/privatenetwork.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>

namespace Segments {

inline int count()
{
    return qEnvironmentVariableIntValue("VANTREL_SEGMENTS");
}

// The path of segment K's namespace, for nsenter --net= or setns(2).
inline QString netns(int segment)
{
    return qEnvironmentVariable(
        qPrintable(QStringLiteral("VANTREL_SEGMENT_%1_NETNS").arg(segment)));
}

inline QString scannerLink(int segment)
{
    return QStringLiteral("scan%1").arg(segment - 1);
}

inline QString deviceLink(int segment)
{
    return QStringLiteral("dev%1").arg(segment - 1);
}

inline QHostAddress scannerAddress(int segment)
{
    return QHostAddress(QStringLiteral("10.88.%1.1").arg(segment - 1));
}

inline QString deviceAddress(int segment, int index)
{
    return QStringLiteral("10.88.%1.%2").arg(segment - 1).arg(2 + index);
}

// Runs `work` with this thread inside the namespace at `path` (empty: stays in its own), so
// that the sockets it makes belong to that namespace for their whole life.
template<typename Work> bool inNamespace(const QString &path, Work work)
{
    if (path.isEmpty()) {
        work();
        return true;
    }
    const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    bool back = false;
    if (own >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0) {
        work();
        back = ::setns(own, CLONE_NEWNET) == 0;
    }
    for (const int descriptor : {own, target}) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    return back;
}

// The same in segment K's namespace (0: stays in its own).
template<typename Work> bool inSegment(int segment, Work work)
{
    return inNamespace(segment == 0 ? QString() : netns(segment), work);
}

// Runs a command, such as `ip link set scan1 down`, in segment K's namespace (0: in the
// scanner's). Gives its error output when it fails, otherwise nothing.
inline QString run(const QStringList &command, int segment = 0)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments = command;
    QString program = arguments.takeFirst();
    if (segment != 0) {
        arguments
            = QStringList {QStringLiteral("--net=") + netns(segment), QStringLiteral("--"), program}
            + arguments;
        program = QStringLiteral("nsenter");
    }
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return command.join(u' ') + QStringLiteral(": did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return command.join(u' ') + QStringLiteral(": ")
            + QString::fromLocal8Bit(process.readAll());
    return QString();
}

// Whether the adapter of this namespace is up and has its carrier, as the scanner sees it.
inline bool isRunning(const QString &link)
{
    const auto needed = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    return (QNetworkInterface::interfaceFromName(link).flags() & needed) == needed;
}

// One UDP datagram to port 8002 that crossed a link.
struct Captured
{
    QHostAddress source;
    quint16 sourcePort = 0;
    QHostAddress destination;
    quint16 destinationPort = 0;
    QByteArray payload;
};

// What crosses one link, in one direction: every IPv4 UDP datagram to port 8002, read from a
// packet socket on the link, made in the link's namespace. Nothing is bound to the port, so a
// simulator can answer beside it.
class LinkCapture
{
public:
    enum Direction { Arriving, Leaving };

    LinkCapture(const QString &link, int segment, Direction direction)
        : LinkCapture(link, segment == 0 ? QString() : netns(segment), direction)
    { }
    // On a link of the namespace at `path` (empty: this one).
    LinkCapture(const QString &link, const QString &path, Direction direction)
        : m_direction(direction)
    {
        inNamespace(path, [&] {
            const unsigned index = ::if_nametoindex(QFile::encodeName(link).constData());
            if (index == 0)
                return;
            // Only a socket for every protocol sees the datagrams that leave.
            m_socket = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
            sockaddr_ll address {};
            address.sll_family = AF_PACKET;
            address.sll_protocol = htons(ETH_P_ALL);
            address.sll_ifindex = int(index);
            if (m_socket >= 0
                && ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                ::close(m_socket);
                m_socket = -1;
            }
        });
    }
    ~LinkCapture()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    LinkCapture(const LinkCapture &) = delete;
    LinkCapture &operator=(const LinkCapture &) = delete;

    bool isOpen() const { return m_socket >= 0; }

    // Every request captured so far, after the event loop had its turn.
    QList<Captured> requests(int waitMs = 100)
    {
        QTest::qWait(waitMs);
        std::array<unsigned char, 65536> packet;
        while (true) {
            sockaddr_ll from {};
            socklen_t fromSize = sizeof from;
            const ssize_t size = ::recvfrom(m_socket, packet.data(), packet.size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr *>(&from), &fromSize);
            if (size < 0)
                break;
            if (from.sll_protocol != htons(ETH_P_IP)
                || (from.sll_pkttype == PACKET_OUTGOING) != (m_direction == Leaving))
                continue;
            take(QByteArrayView(packet.data(), size));
        }
        return m_seen;
    }

    // The same, once at least `count` have been captured, however long that takes on a busy
    // machine.
    QList<Captured> awaitRequests(qsizetype count)
    {
        // Too few after the wait: the caller's comparison says so.
        [[maybe_unused]] const bool came
            = QTest::qWaitFor([&] { return requests(0).size() >= count; }, 30000);
        return requests();
    }

private:
    void take(QByteArrayView ip)
    {
        const auto byte = [&](qsizetype at) { return quint8(ip[at]); };
        const auto word = [&](qsizetype at) { return quint16(byte(at) << 8 | byte(at + 1)); };
        const auto address
            = [&](qsizetype at) { return QHostAddress(quint32(word(at)) << 16 | word(at + 2)); };
        if (ip.size() < 20 || byte(0) >> 4 != 4 || byte(9) != IPPROTO_UDP)
            return;
        const qsizetype udp = (byte(0) & 0x0f) * 4;
        if (ip.size() < udp + 8 || word(udp + 2) != Discovery::DevicePort)
            return;
        const qsizetype end = std::min<qsizetype>(ip.size(), udp + word(udp + 4));
        m_seen.append({address(12), word(udp), address(16), word(udp + 2),
                       ip.sliced(udp + 8, std::max<qsizetype>(0, end - udp - 8)).toByteArray()});
    }

    Direction m_direction;
    int m_socket = -1;
    QList<Captured> m_seen;
};

// The device simulator, answering on one segment for the devices given in the form of its
// --device option.
class SegmentSimulator
{
public:
    ~SegmentSimulator()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

    // Starts it in segment K and waits until it listens; gives the reason where it does not.
    QString start(int segment, const QStringList &devices)
    {
        QStringList options;
        for (const QString &device : devices)
            options << QStringLiteral("--device") << device;
        return startIn(netns(segment), options);
    }

    // Starts it with these options in the namespace at `path`, and waits until it listens.
    QString startIn(const QString &path, const QStringList &options)
    {
        const QStringList arguments
            = QStringList {QStringLiteral("--net=") + path, QStringLiteral("--"),
                           qEnvironmentVariable("VANTREL_TOOLS_DIR")
                               + QStringLiteral("/vantrel-device-sim")}
            + options;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Ends with the test, even one that crashes: it holds the segment's namespace open.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral("nsenter"), arguments);
        if (!m_process.waitForStarted(10000))
            return m_process.errorString();
        while (!m_output.contains("listening on")) {
            if (!m_process.waitForReadyRead(10000))
                return QStringLiteral("the simulator did not start: ")
                    + QString::fromUtf8(m_output);
            m_output += m_process.readAll();
        }
        return QString();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace Segments

// Refuses to run a suite outside a private network of at least `segments` segments.
#define REQUIRE_SEGMENTS(segments)                                                                 \
    do {                                                                                           \
        REQUIRE_PRIVATE_NETWORK();                                                                 \
        QVERIFY2(Segments::count() >= (segments),                                                  \
                 "run through tools/private-network --segments " #segments);                       \
    } while (false)
