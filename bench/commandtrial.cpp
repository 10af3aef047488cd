/*
 * Runs vantrel-scan as a child process and measures it from outside: when its request leaves
 * scan0, how many lines it prints and how much memory it takes. Both trials first put a packet
 * watcher in place, then start the sender, then the command; a request sent before the watcher was
 * bound would go unseen. The watcher's thread hands back a single time stamp through an atomic,
 * where 0 means no request yet. A step that fails ends the trial with an object that holds only
 * "error".
 */
#include "commandtrial.h"

#include "harness.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// When the first UDP datagram to port 8002 leaves through an adapter: watched from a thread of
// its own, so that the moment is taken as the packet passes, whatever the trial does.
class RequestWatch
{
public:
    // Starts the thread only once the socket is open and bound; otherwise isWatching() stays false
    // and the caller must give up. Opening a packet socket needs CAP_NET_RAW on Linux.
    explicit RequestWatch(const char *adapter)
    {
        // Outgoing packets reach only the sockets that take every protocol.
        m_socket = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
        sockaddr_ll link {};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_ALL);
        link.sll_ifindex = int(::if_nametoindex(adapter));
        // An index of 0 means that no adapter has this name. It must be refused here, because bind
        // would take 0 as every adapter.
        if (m_socket < 0 || link.sll_ifindex == 0
            || ::bind(m_socket, reinterpret_cast<const sockaddr *>(&link), sizeof link) != 0)
            return;
        m_thread = std::thread([this] { watch(); });
    }
    // The order matters: the flag ends the loop, the join waits for it, and only then is the
    // descriptor closed. Closed earlier, its number could be reused while the thread still polls
    // it.
    ~RequestWatch()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    // Stays true after the thread has found the request and returned, since a thread is joinable
    // until it is joined.
    bool isWatching() const { return m_thread.joinable(); }
    // When the request left, on the monotonic clock; 0 while it has not.
    qint64 seenAtNs() const { return m_seenAt; }

private:
    void watch()
    {
        // SOCK_DGRAM strips the link-layer header, so byte 0 is the start of the IP header. Longer
        // packets are cut to the buffer, which does no harm as only the headers are read.
        unsigned char packet[2048];
        while (!m_stop && m_seenAt == 0) {
            pollfd descriptor {m_socket, POLLIN, 0};
            // The 20 ms limit lets the loop look at m_stop again when no packet comes, so the
            // destructor does not hang.
            if (::poll(&descriptor, 1, 20) <= 0)
                continue;
            sockaddr_ll from {};
            socklen_t length = sizeof from;
            const ssize_t size = ::recvfrom(m_socket, packet, sizeof packet, 0,
                                            reinterpret_cast<sockaddr *>(&from), &length);
            // Taken before the packet is examined, so that the checks below add nothing to the
            // time.
            const qint64 now = Bench::nowNs();
            // 28 bytes are the shortest IPv4 header, 20, plus the UDP header, 8. Only outgoing
            // packets count, so the answers coming in are passed over.
            if (size < 28 || from.sll_pkttype != PACKET_OUTGOING
                || from.sll_protocol != htons(ETH_P_IP) || packet[9] != IPPROTO_UDP)
                continue;
            // The low four bits give the IP header's length in 32-bit words: 0x45 gives 5 x 4 =
            // 20, which puts the destination port at bytes 22 and 23. Bytes 0x1F and 0x42 make
            // 8002. The size is checked again because IP options can lengthen the header.
            const size_t udp = size_t(packet[0] & 0x0F) * 4;
            if (size_t(size) >= udp + 4 && ((packet[udp + 2] << 8) | packet[udp + 3]) == 8002)
                m_seenAt = now;
        }
    }

    int m_socket = -1;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_seenAt = 0;
    std::thread m_thread;
};

// The command's environment: its buffer request capped, or not, by the preloaded library,
// which writes what was granted to `grantedFile`. Empty where no library is named.
QProcessEnvironment commandEnvironment(bool stockBuffer, const QString &grantedFile)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString preload = qEnvironmentVariable("VANTREL_RECEIVE_BUFFER_PRELOAD");
    // An empty environment is the sign of failure. It cannot be mistaken for a good one, which
    // holds at least LD_PRELOAD.
    if (preload.isEmpty())
        return {};
    environment.insert(u"LD_PRELOAD"_s, preload);
    environment.insert(u"VANTREL_GRANTED_BUFFER_FILE"_s, grantedFile);
    if (stockBuffer)
        environment.insert(u"VANTREL_STOCK_BUFFER"_s, u"1"_s);
    return environment;
}

} // namespace

QJsonObject runCommandFlood(int listenSeconds, bool stockBuffer,
                            const std::function<QString()> &startSender)
{
    const RequestWatch request("scan0");
    if (!request.isWatching())
        return {{u"error"_s, u"cannot watch the adapter scan0 for the request"_s}};
    if (const QString error = startSender(); !error.isEmpty())
        return {{u"error"_s, error}};
    // Declared before the process and so destroyed after it: on an early return QProcess first
    // kills a command that still runs, then the folder goes.
    const QTemporaryDir folder;
    const QProcessEnvironment environment
        = commandEnvironment(stockBuffer, folder.filePath(u"granted"_s));
    if (environment.isEmpty())
        return {{u"error"_s, u"VANTREL_RECEIVE_BUFFER_PRELOAD names no library"_s}};
    QProcess command;
    command.setProcessEnvironment(environment);
    // Errors go to the trial's own stderr, so only rows on standard output are counted as lines.
    command.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    command.start(qEnvironmentVariable("VANTREL_TOOLS_DIR") + u"/vantrel-scan"_s,
                  {u"--time"_s, QString::number(listenSeconds), u"--format"_s, u"tsv"_s});
    if (!command.waitForStarted(10000))
        return {{u"error"_s, u"vantrel-scan did not start"_s}};
    const qint64 pid = command.processId();
    qint64 rssAtRequestKiB = 0;
    qint64 peakKiB = 0;
    qint64 lines = 0;
    // Its memory is read while it runs: VmHWM only grows, so the last read before its end
    // holds the peak of the flood, which ends before the command does.
    while (!command.waitForFinished(5)) {
        lines += command.readAllStandardOutput().count('\n');
        // Done once, on the first pass after the request is seen. The reset drops the peak of the
        // start-up, so that what follows belongs to the flood alone.
        if (rssAtRequestKiB == 0 && request.seenAtNs() > 0) {
            rssAtRequestKiB = Bench::memoryKiB("VmRSS", pid);
            if (!Bench::resetPeakMemory(pid))
                return {{u"error"_s, u"the peak memory of vantrel-scan cannot be reset"_s}};
        }
        if (rssAtRequestKiB > 0)
            peakKiB = std::max(peakKiB, Bench::memoryKiB("VmHWM", pid));
    }
    // Output that came after the last read in the loop is still buffered once the process has
    // ended.
    lines += command.readAllStandardOutput().count('\n');
    if (rssAtRequestKiB == 0)
        return {{u"error"_s, u"no request left through scan0"_s}};
    return {{u"placed"_s, lines},
            {u"exitCode"_s, command.exitCode()},
            {u"rssAtRequestKiB"_s, rssAtRequestKiB},
            {u"peakKiB"_s, peakKiB}};
}

QJsonObject runCommandTrial(qint64 expected, bool stockBuffer,
                            const std::function<QString()> &startSender)
{
    const RequestWatch request("scan0");
    if (!request.isWatching())
        return {{u"error"_s, u"cannot watch the adapter scan0 for the request"_s}};
    if (const QString error = startSender(); !error.isEmpty())
        return {{u"error"_s, error}};

    QProcess command;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString preload = qEnvironmentVariable("VANTREL_RECEIVE_BUFFER_PRELOAD");
    if (preload.isEmpty())
        return {{u"error"_s, u"VANTREL_RECEIVE_BUFFER_PRELOAD names no library"_s}};
    const QTemporaryDir folder;
    const QString grantedFile = folder.filePath(u"granted"_s);
    environment.insert(u"LD_PRELOAD"_s, preload);
    environment.insert(u"VANTREL_GRANTED_BUFFER_FILE"_s, grantedFile);
    if (stockBuffer)
        environment.insert(u"VANTREL_STOCK_BUFFER"_s, u"1"_s);
    command.setProcessEnvironment(environment);
    command.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Taken just before start(), so that creating the process counts as part of the start-up.
    const qint64 started = Bench::nowNs();
    command.start(
        qEnvironmentVariable("VANTREL_TOOLS_DIR") + u"/vantrel-scan"_s,
        {u"--count"_s, QString::number(expected), u"--time"_s, u"5"_s, u"--format"_s, u"tsv"_s});
    // Its peak memory, read while it runs: it may end before the last read.
    QFile status(u"/proc/%1/status"_s.arg(command.processId()));
    qint64 peakKiB = 0;
    // Takes the number from a line such as "VmHWM:  12345 kB", here 12345. Once the process is
    // gone the file cannot be opened, and the peak read last stands.
    const auto readPeak = [&] {
        if (!status.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                peakKiB = qMax(peakKiB, line.mid(6).trimmed().split(' ').value(0).toLongLong());
        }
        status.close();
    };
    qint64 lines = 0;
    qint64 lastLine = 0;
    // Ends when enough lines have come, or when the wait fails because the command has ended or
    // printed nothing for 70 s.
    while (lines < expected && command.waitForReadyRead(70000)) {
        const qint64 now = Bench::nowNs();
        const qint64 more = command.readAllStandardOutput().count('\n');
        // A chunk holding only part of a line leaves the time alone; the line counts when its
        // newline arrives.
        if (more > 0) {
            lines += more;
            lastLine = now;
        }
        readPeak();
    }
    // The state is asked first because waitForFinished() also returns false for a process that has
    // already ended.
    if (command.state() != QProcess::NotRunning && !command.waitForFinished(70000))
        return {{u"error"_s, u"vantrel-scan did not end"_s}};
    const qint64 exited = Bench::nowNs();
    lines += command.readAllStandardOutput().count('\n');
    if (request.seenAtNs() == 0)
        return {{u"error"_s, u"no request left through scan0"_s}};
    const qint64 requested = request.seenAtNs();
    // The sum over the sockets of the group, and their number.
    QFile granted(grantedFile);
    // Contents of "851968 2" give a sum of 851,968 bytes over 2 sockets. Without the file both
    // figures read as 0.
    const QList<QByteArray> grantedFields = granted.open(QIODevice::ReadOnly)
        ? granted.readAll().simplified().split(' ')
        : QList<QByteArray>();
    // The times are split at the request: with the start at 0 ms, the request at 30, the last line
    // at 75 and the exit at 80, startupMs is 30, elapsedMs 45 and exitedMs 50. If no line was
    // timed, elapsedMs runs to the exit.
    return {{u"placed"_s, lines},
            {u"exitCode"_s, command.exitCode()},
            {u"bufferGranted"_s, grantedFields.value(0).toLongLong()},
            {u"sockets"_s, grantedFields.value(1).toInt()},
            {u"peakKiB"_s, peakKiB},
            {u"startupMs"_s, double(requested - started) / 1e6},
            {u"elapsedMs"_s, double((lastLine > 0 ? lastLine : exited) - requested) / 1e6},
            {u"exitedMs"_s, double(exited - requested) / 1e6}};
}
