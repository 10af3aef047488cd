/*
 * Runs the bind helper as a separate process with a chosen descriptor 3 and checks its exit code,
 * the message it sends there and the sockets that come with it. Each test has two branches: a run
 * that is not an ordinary user's prepares the surroundings and goes through passesAsNobody(),
 * while an ordinary user's run starts the helper and makes the detailed checks. The port can be
 * occupied only in the first branch, and the probe's path reaches the second through the
 * environment.
 */
#include "discovery/common/ports.h"
#include "discovery/privilege/helpergroup.h"
#include "support/privatenetwork.h"
#include "support/unprivileged.h"

#include <QProcess>
#include <QTest>
#include <QUdpSocket>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The sockets the helper binds: a group that shares the port.
constexpr int GroupSize = HelperGroupSize;

// A channel like the one the scanner hands the helper. The helper's end lies above descriptor 3,
// which a child keeps only where it is duplicated there.
struct Channel
{
    // -1 marks an end that is not open; the destructor skips it, and the tests check for it after
    // construction.
    int ours = -1;
    int theirs = -1;

    Channel()
    {
        std::array<int, 2> ends {};
        // SOCK_SEQPACKET keeps message boundaries, so one receive() takes exactly one message, and
        // it reports the peer's close as size 0.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0)
            return;
        ours = ends[0];
        // Duplicated to 10 or above so that it can never be 3 itself: dup2(3, 3) would change
        // nothing, the close-on-exec flag would stay, and the helper would start without its
        // channel.
        theirs = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
        ::close(ends[1]);
    }
    ~Channel()
    {
        for (const int end : {ours, theirs}) {
            if (end >= 0)
                ::close(end);
        }
    }
    void closeTheirs() { ::close(std::exchange(theirs, -1)); }
};

// One message from the helper: its size, the status it holds and the descriptors with it.
struct Message
{
    ssize_t size = -1;
    qint32 status = -1;
    QList<int> descriptors;
};

// Never waits: with nothing queued the size is -1 and the status stays -1. The caller owns the
// descriptors received and closes them.
Message receive(int channel)
{
    Message received;
    iovec part {&received.status, sizeof received.status};
    // Room for twice the expected group, so that surplus descriptors show up in the count instead
    // of being cut off.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(2 * GroupSize * sizeof(int))> control {};
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    received.size = ::recvmsg(channel, &message, MSG_DONTWAIT);
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        // The length includes the header: with a header of 16 bytes and two descriptors of 4 it is
        // 24, and (24 - 16) / 4 gives 2.
        for (size_t i = 0; i < (header->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
            received.descriptors.append(descriptor);
        }
    }
    return received;
}

// Starts the helper the way a caller may, with any arguments, environment and descriptor 3
// (`third`, or none where it is -1).
void startHelper(QProcess &helper, const QStringList &arguments, const QStringList &environment,
                 int third)
{
    QProcessEnvironment variables;
    // Split at the first equals sign only, so a value may hold further ones.
    for (const QString &variable : environment)
        variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    helper.setProcessEnvironment(variables);
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs in the child between fork and exec, where only async-signal-safe calls such as dup2 and
    // close are allowed. The copy dup2 makes is not close-on-exec, so it survives into the helper.
    helper.setChildProcessModifier([third] {
        if (third >= 0)
            ::dup2(third, 3);
        else
            ::close(3);
    });
    helper.start(Unprivileged::expectedHelper(), arguments);
}

int socketOption(int descriptor, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(descriptor, level, name, &value, &size) == 0 ? value : -1;
}

// The socket the helper handed over, as "udp 0.0.0.0:1010 shared".
QString describe(int descriptor)
{
    sockaddr_in address {};
    socklen_t size = sizeof address;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &size) != 0
        || address.sin_family != AF_INET)
        return u"no IPv4 socket"_s;
    // Either option is enough to count as shared.
    const bool shared = socketOption(descriptor, SOL_SOCKET, SO_REUSEADDR) != 0
        || socketOption(descriptor, SOL_SOCKET, SO_REUSEPORT) != 0;
    return u"%1 %2:%3 %4"_s
        .arg(socketOption(descriptor, SOL_SOCKET, SO_TYPE) == SOCK_DGRAM ? u"udp"_s : u"other"_s)
        .arg(QHostAddress(ntohl(address.sin_addr.s_addr)).toString())
        .arg(ntohs(address.sin_port))
        .arg(shared ? u"shared"_s : u"exclusive"_s);
}

// The value of one field, such as "S (sleeping)" for State; a null string once the process is
// gone.
QString processField(qint64 pid, const QByteArray &field)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return QString::fromLatin1(line.mid(field.size() + 1).trimmed());
    }
    return QString();
}

} // namespace

class BindHelperTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void handsOver_data();
    void handsOver();
    void dropsCapabilitiesBeforeHandingOver();

private:
    bool passesAsNobody();

    // Set only in a run that is not an ordinary user's; passesAsNobody() dereferences it. Qt Test
    // runs no test if initTestCase fails or skips.
    std::unique_ptr<Unprivileged::ScratchInstall> m_install;
    QString m_probe;
};

void BindHelperTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
    // The ordinary user's branches use neither m_install nor m_probe.
    if (Unprivileged::isOrdinaryUser())
        return;
    REQUIRE_ORDINARY_USER_RUNS();
    m_install = std::make_unique<Unprivileged::ScratchInstall>();
    QVERIFY(m_install->isValid());
    m_probe = m_install->path() + u"/bin/preloadprobe.so"_s;
    QVERIFY(QFile::copy(QStringLiteral(VANTREL_PRELOAD_PROBE), m_probe));
    SKIP_UNLESS_EMPTY(m_install->installHelper(true));
}

bool BindHelperTest::passesAsNobody()
{
    QProcessEnvironment variables;
    variables.insert(u"VANTREL_TEST_PROBE"_s, m_probe);
    return Unprivileged::passesAsNobody(*m_install, {}, {}, variables);
}

// Exit code 0 goes with status 0 and sockets, 1 with an errno value and no sockets, and 2 with no
// message at all, as there is no usable channel to send one on.
void BindHelperTest::handsOver_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("third"); // what descriptor 3 is
    QTest::addColumn<bool>("portHeld");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("status"); // -1: nothing sent
    QTest::addColumn<QString>("socket");

    const QString bound = u"udp 0.0.0.0:1010 shared"_s;
    QTest::newRow("plain") << QStringList() << QStringList() << u"channel"_s << false << 0 << 0
                           << bound;
    // The expected socket is still on port 1010: arguments must have no effect.
    QTest::newRow("a port as argument") << QStringList {u"80"_s, u"--port=53"_s} << QStringList()
                                        << u"channel"_s << false << 0 << 0 << bound;
    QTest::newRow("a port in the environment")
        << QStringList() << QStringList {u"PORT=80"_s, u"VANTREL_PORT=80"_s} << u"channel"_s
        << false << 0 << 0 << bound;
    // If the helper loaded the probe, it would exit with 97 instead of 0.
    QTest::newRow("LD_PRELOAD") << QStringList()
                                << QStringList {u"LD_PRELOAD=%1"_s.arg(
                                       qEnvironmentVariable("VANTREL_TEST_PROBE"))}
                                << u"channel"_s << false << 0 << 0 << bound;
    QTest::newRow("port 1010 held")
        << QStringList() << QStringList() << u"channel"_s << true << 1 << EADDRINUSE << QString();
    QTest::newRow("no descriptor 3")
        << QStringList() << QStringList() << u"none"_s << false << 2 << -1 << QString();
    QTest::newRow("descriptor 3 is a pipe")
        << QStringList() << QStringList() << u"pipe"_s << false << 2 << -1 << QString();
}

void BindHelperTest::handsOver()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, third);
    QFETCH(bool, portHeld);
    QFETCH(int, exitCode);
    QFETCH(int, status);
    QFETCH(QString, socket);

    if (!Unprivileged::isOrdinaryUser()) {
        // Must outlive the call to passesAsNobody(), so that the port is still taken when the
        // helper tries it. DontShareAddress makes the helper's bind fail even if it asks to share.
        QUdpSocket holder;
        if (portHeld)
            QVERIFY(holder.bind(QHostAddress::AnyIPv4, Discovery::ScannerPort,
                                QAbstractSocket::DontShareAddress));
        QVERIFY(passesAsNobody());
        return;
    }

    // Where secure mode is off, the probe does end the program it is loaded into.
    if (const QString preload = environment.filter(u"LD_PRELOAD="_s).join(QString());
        !preload.isEmpty()) {
        QProcess plain;
        QProcessEnvironment variables;
        variables.insert(u"LD_PRELOAD"_s, preload.section(u'=', 1));
        plain.setProcessEnvironment(variables);
        plain.start(u"/bin/true"_s);
        QVERIFY(plain.waitForFinished(30000));
        // Without this check, a probe that cannot be loaded at all would let the LD_PRELOAD row
        // pass.
        QCOMPARE(plain.exitCode(), 97);
    }

    Channel channel;
    QVERIFY(channel.ours >= 0 && channel.theirs >= 0);
    std::array<int, 2> pipe {-1, -1};
    QVERIFY(::pipe2(pipe.data(), O_CLOEXEC) == 0);
    // "none" becomes -1, which makes startHelper() close descriptor 3 in the child.
    const int descriptor = third == u"channel"_s ? channel.theirs
        : third == u"pipe"_s                     ? pipe[1]
                                                 : -1;
    QProcess helper;
    startHelper(helper, arguments, environment, descriptor);
    QVERIFY(helper.waitForFinished(30000));
    // Needed before receive(): while this copy is open the channel still has a peer, and an empty
    // read would give -1 instead of the 0 expected below. A message already queued stays readable.
    channel.closeTheirs();
    ::close(pipe[0]);
    ::close(pipe[1]);
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), exitCode);

    const Message message = receive(channel.ours);
    if (status < 0) {
        QCOMPARE(message.size, ssize_t(0)); // the helper's end closed, and nothing came
        return;
    }
    QCOMPARE(message.size, ssize_t(sizeof(qint32)));
    QCOMPARE(message.status, status);
    // A failure status must come without descriptors.
    QCOMPARE(message.descriptors.size(), socket.isEmpty() ? 0 : GroupSize);
    for (const int descriptor : message.descriptors) {
        QCOMPARE(describe(descriptor), socket);
        ::close(descriptor);
    }
    // Taking a bound socket gives its taker no privilege.
    QCOMPARE(Unprivileged::capabilitySets(), Unprivileged::noCapabilities());
}

void BindHelperTest::dropsCapabilitiesBeforeHandingOver()
{
    if (!Unprivileged::isOrdinaryUser()) {
        QVERIFY(passesAsNobody());
        return;
    }
    // A full channel holds the helper in its one send, after everything else it does: its
    // capability sets can be read then.
    Channel channel;
    QVERIFY(channel.ours >= 0 && channel.theirs >= 0);
    int queued = 0;
    // Fills the same socket the helper will send on. MSG_DONTWAIT applies to this call alone and
    // leaves the socket itself blocking, so the helper's send can wait.
    while (::send(channel.theirs, "x", 1, MSG_DONTWAIT) == 1)
        ++queued;
    // Shows that the loop ended because the channel was full, not on some other error.
    QCOMPARE(errno, EAGAIN);
    QProcess helper;
    startHelper(helper, {}, {}, channel.theirs);
    QVERIFY(helper.waitForStarted());
    const qint64 pid = helper.processId();
    // The kernel keeps 15 characters of a process name, which is the length of this one. State S
    // is how a process blocked in send appears; it is polled because the helper needs time to get
    // there.
    QTRY_VERIFY(processField(pid, "Name") == u"vantrel-bind-10"_s
                && processField(pid, "State").startsWith(u'S'));
    QCOMPARE(Unprivileged::capabilitySets(u"/proc/%1/status"_s.arg(pid)),
             Unprivileged::noCapabilities());

    // Messages arrive in order, so exactly the queued bytes come off first. This makes room for
    // the helper's send; waiting for its end before draining would only run into the timeout.
    for (int i = 0; i < queued; ++i)
        QCOMPARE(receive(channel.ours).size, ssize_t(1));
    QVERIFY(helper.waitForFinished(30000));
    QCOMPARE(helper.exitCode(), 0);
    const Message message = receive(channel.ours);
    QCOMPARE(message.status, 0);
    QCOMPARE(message.descriptors.size(), GroupSize);
    for (const int descriptor : message.descriptors) {
        QCOMPARE(describe(descriptor), u"udp 0.0.0.0:1010 shared"_s);
        ::close(descriptor);
    }
}

// A QCoreApplication is enough for QProcess and sockets, so the test needs no display.
QTEST_GUILESS_MAIN(BindHelperTest)
#include "tst_bindhelper.moc"
