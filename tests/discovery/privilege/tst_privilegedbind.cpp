#include "discovery/endpoint/udpendpoint.h"
#include "discovery/privilege/portgroup.h"
#include "discovery/privilege/portholder.h"
#include "discovery/privilege/privilegedbind.h"
#include "discovery/reply/echomessages.h"
#include "support/privatenetwork.h"
#include "support/udpcounters.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Stand-ins for the helper that fail the way a broken one might.
const QByteArray Crashes = "#!/bin/sh\nkill -SEGV $$\n";
// The exit code 4 has to match the words "exit code 4" expected in the row "ends without
// answering".
const QByteArray EndsSilently = "#!/bin/sh\nexit 4\n";
// With exec the sleep takes the place of the shell, so stopping this one process stops everything
// the script started. Its 600 seconds are far beyond the 300 milliseconds that the row "hangs"
// allows.
const QByteArray Hangs = "#!/bin/sh\nexec /bin/sleep 600\n";
// Descriptor 3 is the channel on which the answer is sent. One byte is shorter than the int that
// the other scripts pack as a status, so it cannot be read as one.
const QByteArray AnswersNonsense = "#!/usr/bin/python3\nimport socket\n"
                                   "socket.socket(fileno=3).send(b'x')\n";
// Status 0 claims success, but no descriptor travels with it: success must not be believed without
// the sockets.
const QByteArray AnswersWithoutSocket = "#!/usr/bin/python3\nimport socket, struct\n"
                                        "socket.socket(fileno=3).send(struct.pack('i', 0))\n";
// A real UDP socket arrives with status 0, but bound to port 0, which lets the kernel choose the
// port. Only a check of the port and of the number of sockets can tell it from a proper answer.
const QByteArray HandsOverAnotherSocket
    = "#!/usr/bin/python3\nimport array, socket, struct\n"
      "other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\nother.bind(('0.0.0.0', 0))\n"
      "socket.socket(fileno=3).sendmsg([struct.pack('i', 0)], [(socket.SOL_SOCKET, "
      "socket.SCM_RIGHTS, array.array('i', [other.fileno()]))])\n";

// The local port of an IPv4 socket, or -1.
int localPort(int descriptor)
{
    // Descriptors that are no sockets make getsockname fail, and sockets of other families are
    // refused by the check below, so a caller may pass any descriptor of the process and compare
    // the result with a port.
    sockaddr_in address {};
    socklen_t size = sizeof address;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &size) != 0
        || address.sin_family != AF_INET)
        return -1;
    // The port is stored in network byte order; without the conversion 1010 (0x03F2) would read as
    // 61955 (0xF203) on a little-endian machine.
    return ntohs(address.sin_port);
}

// Lets every program of this private network bind ports from 1010 up while it lives, so that
// an ordinary user binds port 1010 directly.
class UnprivilegedPortStart
{
public:
    // Keeps the old text before writing the new number. The flush makes the write reach the kernel
    // here, so that a refusal shows in isSet() instead of passing unnoticed, and so that the
    // setting holds as soon as the constructor returns.
    explicit UnprivilegedPortStart(int port)
    {
        if (m_file.open(QIODevice::ReadWrite)) {
            m_saved = m_file.readAll();
            m_file.seek(0);
            m_set = m_file.write(QByteArray::number(port)) > 0 && m_file.flush();
        }
    }
    ~UnprivilegedPortStart()
    {
        // Puts the old value back only if it was replaced. The write may still sit in the buffer
        // at this point; it goes out when m_file is closed by its own destructor, just after this
        // body.
        if (m_set) {
            m_file.seek(0);
            m_file.write(m_saved);
        }
    }
    bool isSet() const { return m_set; }

private:
    QFile m_file {u"/proc/sys/net/ipv4/ip_unprivileged_port_start"_s};
    QByteArray m_saved;
    bool m_set = false;
};

// A program of another user that holds the lock names of port 1010 of `victim`, as any user may
// bind any name in the abstract namespace: a child run as `squatter` that takes names 0, 1, ...
// as `squats` says, one letter each, and keeps them while this lives. 'l': a socket that listens;
// 'b': one only bound, whose user no connection tells; 'f': one that listens with its backlog
// full, which takes no connection either; 'd': only a datagram socket, the kind the lock once
// was.
class LockSquatter
{
public:
    LockSquatter(uid_t squatter, uid_t victim, const QByteArray &squats)
    {
        std::vector<sockaddr_un> names(size_t(squats.size()));
        std::vector<socklen_t> sizes(names.size());
        for (size_t i = 0; i < names.size(); ++i)
            sizes[i] = PortLockAddress(Discovery::ScannerPort, victim, int(i), &names[i]);
        const std::vector<char> kinds(squats.begin(), squats.end());
        std::array<int, 2> ready {-1, -1};
        std::array<int, 2> hold {-1, -1};
        if (::pipe2(ready.data(), O_CLOEXEC) != 0 || ::pipe2(hold.data(), O_CLOEXEC) != 0) {
            m_error = u"no pipe"_s;
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only calls that are safe in the child of a process with threads.
            ::close(ready[0]);
            ::close(hold[1]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(squatter, squatter, squatter) != 0
                || ::setresuid(squatter, squatter, squatter) != 0)
                ::_exit(1);
            for (size_t i = 0; i < kinds.size(); ++i) {
                const auto *name = reinterpret_cast<const sockaddr *>(&names[i]);
                // Names of one kind of socket are apart from those of another: each is held as
                // a datagram socket too.
                const int datagram = ::socket(AF_UNIX, SOCK_DGRAM, 0);
                if (datagram < 0 || ::bind(datagram, name, sizes[i]) != 0)
                    ::_exit(2);
                const int held = kinds[i] == 'd' ? -1 : ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (kinds[i] != 'd' && (held < 0 || ::bind(held, name, sizes[i]) != 0))
                    ::_exit(2);
                // A backlog of 0 takes one connection, which the squatter makes itself.
                const int filler = kinds[i] == 'f' ? ::socket(AF_UNIX, SOCK_STREAM, 0) : -1;
                if ((kinds[i] == 'l' && ::listen(held, SOMAXCONN) != 0)
                    || (kinds[i] == 'f'
                        && (::listen(held, 0) != 0 || ::connect(filler, name, sizes[i]) != 0)))
                    ::_exit(3);
            }
            char byte = 'r';
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(4);
            while (::read(hold[0], &byte, 1) > 0) { }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        char byte = 0;
        if (m_pid < 0 || ::read(ready[0], &byte, 1) != 1)
            m_error = u"the squatter could not take the names (%1)"_s.arg(finish());
        ::close(ready[0]);
        for (size_t i = 0; m_error.isEmpty() && i < names.size(); ++i)
            m_error = checkName(names[i], sizes[i], kinds[i], squatter);
    }
    ~LockSquatter() { finish(); }

    // Why the names are not held as asked, or nothing.
    QString error() const { return m_error; }

private:
    // What a scan's connection to a name meets: the squatter listening as its user, or no
    // connection at all.
    static QString checkName(const sockaddr_un &name, socklen_t size, char kind, uid_t squatter)
    {
        const Descriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
        const int connected
            = ::connect(probe.get(), reinterpret_cast<const sockaddr *>(&name), size) == 0 ? 0
                                                                                           : errno;
        ucred credentials {};
        socklen_t length = sizeof credentials;
        const bool told = connected == 0
            && ::getsockopt(probe.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0;
        const bool expected = kind == 'l' ? told && credentials.uid == squatter
            : kind == 'f'                 ? connected == EAGAIN
                                          : connected == ECONNREFUSED;
        if (expected)
            return QString();
        const QString met = connected == 0 ? u"a connection"_s : qt_error_string(connected);
        return u"name %1 ('%2'): %3, user %4"_s.arg(QString::fromLatin1(name.sun_path + 1))
            .arg(QChar::fromLatin1(kind))
            .arg(met)
            .arg(told ? int(credentials.uid) : -1);
    }

    // Lets the names go and collects the child; its exit status.
    int finish()
    {
        if (m_hold >= 0)
            ::close(std::exchange(m_hold, -1));
        int status = -1;
        if (m_pid > 0)
            ::waitpid(std::exchange(m_pid, -1), &status, 0);
        return status;
    }

    pid_t m_pid = -1;
    int m_hold = -1; // the child keeps the names until this end closes
    QString m_error;
};

// Whether this process has a child, running or not yet collected.
bool hasChildren()
{
    // With WNOHANG waitpid returns 0 while children run, the process id of one that has ended, and
    // -1 with ECHILD if there is none. Only the last counts as no children. The call collects an
    // ended child that it finds, so asking a second time can give another answer.
    return !(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

} // namespace

class PrivilegedBindTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void helperFailures_data();
    void helperFailures();
    void handsOverSocket();
    void endpointBindsThroughHelper();
    void handOverWithoutRoom_data();
    void handOverWithoutRoom();
    void squattedLock_data();
    void squattedLock();
    void scansStartedTogether_data();
    void scansStartedTogether();
};

void PrivilegedBindTest::initTestCase()
{
    // The tests take port 1010, send broadcasts and change a kernel setting of the network, none
    // of which may touch the real one. Ending here without success keeps the other tests from
    // running.
    REQUIRE_PRIVATE_NETWORK();
}

// Each row names a way to break the bind and the phrases its message must contain. The first
// column is either a keyword that helperFailures knows ("missing", "plain", "not executable",
// "owner and group only", "capability") or the whole text of a script, so a new keyword needs a
// branch there too, or it would be installed as a script.
void PrivilegedBindTest::helperFailures_data()
{
    QTest::addColumn<QByteArray>("helper"); // a stand-in script, or what to install
    QTest::addColumn<QStringList>("options"); // for setpriv
    QTest::addColumn<bool>("nosuid");
    QTest::addColumn<bool>("portHeld");
    QTest::addColumn<int>("limit"); // milliseconds
    QTest::addColumn<QStringList>("words"); // %1: the helper's path

    const int limit = int(HelperTimeLimit.count());
    // The advice shared by rows where setting the capability on the file is the cure. The row
    // "nosuid" does not use it, as a capability set on the file would still be ignored there.
    const QStringList setcap {u"getcap %1\n"_s,
                              u"sudo setcap cap_net_bind_service=ep %1\nthen press Refresh."_s,
                              u"which changes the whole machine"_s,
                              u"sudo sysctl net.ipv4.ip_unprivileged_port_start=1010"_s};
    // For limits that the session's processes inherit: they cannot be lifted from within, so the
    // advice is to start the scanner anew, not to press Refresh.
    const QStringList restart {u"getcap %1\n"_s, u"Close the scanner and start it again"_s,
                               u"sudo sysctl net.ipv4.ip_unprivileged_port_start=1010"_s};

    QTest::newRow("missing") << "missing"_ba << QStringList() << false << false << limit
                             << QStringList {
                                    u"The helper is missing"_s,
                                    u"sudo apt install --reinstall vantrel-scan\n"_s,
                                    u"then press Refresh."_s,
                                    u"sudo sysctl net.ipv4.ip_unprivileged_port_start=1010"_s};
    QTest::newRow("no capability") << "plain"_ba << QStringList() << false << false << limit
                                   << QStringList {u"lacks the capability"_s} + setcap;
    QTest::newRow("not executable") << "not executable"_ba << QStringList() << false << false
                                    << limit << QStringList {u"cannot be started"_s} + setcap;
    // As dpkg-statoverride keeps it for one group: root's, which the ordinary user is not in.
    QTest::newRow("owner and group only")
        << "owner and group only"_ba << QStringList() << false << false << limit
        << QStringList {u"only by its owner and the members of its group"_s,
                        u"Ask to be made a member of its group (ls -l %1 names it)"_s};
    // The helper itself is in order in this row and the next; setpriv takes away what the process
    // needs to gain the capability on exec. The message must blame the session, not the file.
    QTest::newRow("no_new_privs") << "capability"_ba << QStringList {u"--no-new-privs"_s} << false
                                  << false << limit
                                  << QStringList {u"started with no_new_privs"_s} + restart;
    QTest::newRow("bounding set") << "capability"_ba
                                  << QStringList {u"--bounding-set=-net_bind_service"_s} << false
                                  << false << limit
                                  << QStringList {u"outside the session's bounding set"_s}
            + restart;
    // The kernel ignores file capabilities on a nosuid mount, though getcap still shows them on
    // the file.
    QTest::newRow("nosuid") << "capability"_ba << QStringList() << true << false << limit
                            << QStringList {u"mounted nosuid"_s, u"getcap %1\n"_s,
                                            u"without nosuid, then press Refresh"_s};
    QTest::newRow("port held") << "capability"_ba << QStringList() << false << true << limit
                               << QStringList {u"Port 1010 is in use by another program"_s,
                                               u"another scanner window"_s,
                                               u"then press Refresh."_s};
    QTest::newRow("crashes") << Crashes << QStringList() << false << false << limit
                             << QStringList {u"%1, which binds port 1010"_s,
                                             u"ended by signal 11"_s};
    QTest::newRow("ends without answering")
        << EndsSilently << QStringList() << false << false << limit
        << QStringList {u"ended with exit code 4 and did not answer"_s};
    // The limit of 300 milliseconds keeps the run short and must appear in the message as 0.3
    // seconds.
    QTest::newRow("hangs") << Hangs << QStringList() << false << false << 300
                           << QStringList {u"did not answer within 0.3 seconds, and was stopped"_s};
    QTest::newRow("answers nonsense") << AnswersNonsense << QStringList() << false << false << limit
                                      << QStringList {u"its answer is no status"_s};
    // Here %1 is the number of sockets, filled in at once, so no placeholder is left for the
    // helper's path that helperFailures puts in later.
    QTest::newRow("answers without a socket")
        << AnswersWithoutSocket << QStringList() << false << false << limit
        << QStringList {
               u"did not hand over %1 sockets bound to UDP port 1010"_s.arg(HelperSocketCount)};
    QTest::newRow("hands over another socket")
        << HandsOverAnotherSocket << QStringList() << false << false << limit
        << QStringList {
               u"did not hand over %1 sockets bound to UDP port 1010"_s.arg(HelperSocketCount)};
}

// Prepares the failure of the row as a privileged user, then makes the bind as an ordinary one and
// compares the message. The ordinary user could neither install the helper nor hold the port.
void PrivilegedBindTest::helperFailures()
{
    QFETCH(QByteArray, helper);
    QFETCH(QStringList, options);
    QFETCH(bool, nosuid);
    QFETCH(bool, portHeld);
    QFETCH(int, limit);
    QFETCH(QStringList, words);

    if (!Unprivileged::isOrdinaryUser()) {
        REQUIRE_ORDINARY_USER_RUNS();
        const Unprivileged::ScratchInstall install;
        QVERIFY(install.isValid());
        if (helper == "capability") {
            // A helper that cannot be given its capability on this system leads to a skip, with
            // the returned text as the reason; the plain copy below must succeed.
            SKIP_UNLESS_EMPTY(install.installHelper(true));
        } else if (helper == "plain" || helper == "not executable"
                   || helper == "owner and group only") {
            QCOMPARE(install.installHelper(false), QString());
            // No execute bit is left for anyone, the owner included, so starting the helper fails
            // whoever asks.
            if (helper == "not executable")
                QVERIFY(QFile::setPermissions(
                    install.helperPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            if (helper == "owner and group only")
                QVERIFY(QFile::setPermissions(install.helperPath(),
                                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadGroup | QFile::ExeGroup));
        } else if (helper != "missing") {
            QVERIFY(install.installScript(helper));
        }
        // Declared outside the condition so that the port stays held until passesAsNobody has
        // returned. DontShareAddress makes the hold exclusive.
        QUdpSocket holder;
        if (portHeld)
            QVERIFY(holder.bind(QHostAddress::AnyIPv4, Discovery::ScannerPort,
                                QAbstractSocket::DontShareAddress));
        // The helper's folder mounted again nosuid, for this run alone.
        QStringList wrapper;
        // The shell gets the folder as $0 and the command to run as "$@". The folder is first
        // bound onto itself because nosuid is set on a mount, and the folder need not be one; the
        // second mount then changes its flags. The private propagation keeps both out of the
        // surrounding mount namespace, and exec leaves no shell between.
        if (nosuid)
            wrapper = QStringList {u"unshare"_s,
                                   u"--mount"_s,
                                   u"--propagation=private"_s,
                                   u"/bin/sh"_s,
                                   u"-c"_s,
                                   u"mount --bind \"$0\" \"$0\" && mount -o remount,bind,nosuid "
                                   "\"$0\" \"$0\" && exec \"$@\""_s,
                                   QFileInfo(install.helperPath()).path()};
        QVERIFY(Unprivileged::passesAsNobody(install, options, wrapper));
        return;
    }

    const QString path = Unprivileged::expectedHelper();
    // The path that the scanner works out for itself must be the prepared helper, or the test
    // would judge some other installation.
    QCOMPARE(BindHelperPath(), path);
    const BoundSockets bound = BindThroughHelper(path, std::chrono::milliseconds(limit));
    QVERIFY(bound.sockets.empty());
    QVERIFY(!bound.outcome);
    const QString text = bound.outcome.errorText();
    // Each phrase is taken by value, since the path replaces %1 in it. On a mismatch the failure
    // shows the phrase and the whole message.
    for (QString word : words) {
        word.replace(u"%1"_s, path);
        QVERIFY2(text.contains(word), qPrintable(word + u"\n---\n"_s + text));
    }
    // The advice must concern the helper alone: a message that names the scanner's own program
    // could lead the user to give the capability to that.
    QVERIFY2(!text.contains(u"/usr/bin/vantrel-scanner"_s), qPrintable(text));
    // The helper has ended, and is collected.
    QVERIFY(!hasChildren());
}

// The good case: the whole group arrives, bound and closed on exec, and the scanner's process
// gains no capability from it.
void PrivilegedBindTest::handsOverSocket()
{
    CONTINUE_AS_NOBODY_WITH_HELPER();
    BoundSockets bound = BindThroughHelper(Unprivileged::expectedHelper());
    QVERIFY2(bound.outcome.ok(), qPrintable(bound.outcome.errorText()));
    QCOMPARE(bound.sockets.size(), size_t(HelperSocketCount));
    for (const Descriptor &socket : bound.sockets) {
        // A descriptor that is no IPv4 socket gives -1 here and fails as a wrong port does.
        QCOMPARE(localPort(socket.get()), Discovery::ScannerPort);
        QVERIFY(::fcntl(socket.get(), F_GETFD) & FD_CLOEXEC);
    }
    // The group is this user's: a second scanner, binding exclusively, is refused.
    const BoundSockets second = BindPort(Discovery::ScannerPort, HelperSocketCount);
    QVERIFY(!second.outcome);
    QVERIFY2(second.outcome.errorText().contains(u"Port 1010 is in use by another program"_s),
             qPrintable(second.outcome.errorText()));
    // The sockets have to be kept until here, because the refusal of the second bind above depends
    // on the port being taken.
    bound.sockets.clear();
    QVERIFY(!hasChildren());
    QCOMPARE(Unprivileged::capabilitySets(), Unprivileged::noCapabilities());
}

// Follows a scan from bind to answer through UDPEndpoint: the request must leave from the scanner
// port, and the answer must arrive as a signal.
void PrivilegedBindTest::endpointBindsThroughHelper()
{
    CONTINUE_AS_NOBODY_WITH_HELPER();
    DeviceSide devices;
    QVERIFY(devices.isListening());
    UDPEndpoint endpoint;
    QSignalSpy arrivals(&endpoint, &UDPEndpoint::DatagramArrived);
    endpoint.SetRemoteHost(u"255.255.255.255"_s);
    endpoint.SetRemotePort(Discovery::DevicePort);
    endpoint.SetLocalPort(Discovery::ScannerPort);
    // Every rescan closes and binds again: each bind asks the helper afresh.
    for (int round = 1; round <= 2; ++round) {
        endpoint.CloseEndpoint();
        const Outcome bound = endpoint.BindLocalPort(Discovery::ScannerPort);
        QVERIFY2(bound.ok(), qPrintable(bound.errorText()));
        QVERIFY(endpoint.SendText(EchoRequest()).ok());
        // Counts run on over the rounds: round 1 waits for 1 request in all, round 2 for 2, and
        // the last one belongs to the current round. The spy is not cleared either, so arrivals
        // grows in the same way.
        const QList<QNetworkDatagram> requests = devices.awaitRequests(round);
        QCOMPARE(requests.size(), round);
        QCOMPARE(requests.last().senderPort(), Discovery::ScannerPort);
        QVERIFY(devices.send(0, "an answer"));
        QTRY_COMPARE(arrivals.size(), round);
    }
    QVERIFY(endpoint.receiveBufferSize() > 0);
    // The sockets stay out of every program the scanner might start.
    int descriptors = 0;
    // System is needed beside Files, because the links in this folder lead to sockets and devices
    // as well as to regular files.
    for (const QString &name : QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System)) {
        const int descriptor = name.toInt();
        if (localPort(descriptor) == Discovery::ScannerPort) {
            ++descriptors;
            QVERIFY(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
        }
    }
    // The helper's whole group, every socket read.
    QCOMPARE(endpoint.socketCount(), HelperSocketCount);
    // The count also proves that CloseEndpoint released the group of the first round: with 8
    // sockets in a group, a leftover one would make 16 here.
    QCOMPARE(descriptors, HelperSocketCount);
    QVERIFY(!hasChildren());
    QCOMPARE(Unprivileged::capabilitySets(), Unprivileged::noCapabilities());
}

void PrivilegedBindTest::handOverWithoutRoom_data()
{
    QTest::addColumn<bool>("helperRunsOut");
    // The helper inherits the limit: with 12 it cannot hold its lock and its group at once.
    QTest::newRow("in the helper") << true;
    // The helper binds its group, but the scanner cannot take it: the hand-over is cut short.
    QTest::newRow("in the scanner") << false;
}

// The sockets do not fit under the limit of descriptors: the failure says so, with the limit,
// whether the helper or this process ran out, rather than that the answer was no status.
void PrivilegedBindTest::handOverWithoutRoom()
{
    QFETCH(bool, helperRunsOut);
    CONTINUE_AS_NOBODY_WITH_HELPER();
    rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const qsizetype open = QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System).size();
    // The helper needs 13: its standard descriptors, the channel, the lock and the group. The
    // scanner's side gets room for the channel and the process descriptor, and two more.
    const qsizetype limit = helperRunsOut ? 12 : std::max<qsizetype>(13, open + 4);
    // Only the limit of 12 can fail this: it allows at most 9 open descriptors. With more, this
    // process might run out before the helper does, and the row would test the wrong side.
    QVERIFY2(open + 3 <= limit, qPrintable(u"%1 descriptors open"_s.arg(open)));
    rlimit lowered = saved;
    // Only the soft limit goes down. An ordinary user may raise it again up to the hard limit, but
    // could not raise the hard limit itself.
    lowered.rlim_cur = rlim_t(limit);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const BoundSockets bound = BindThroughHelper(Unprivileged::expectedHelper());
    // Restored before the results are checked, since a failing check returns from the function and
    // would leave the low limit to later tests.
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY(!bound.outcome);
    // Sockets that did get through before the room ran out must not be handed to the caller: it is
    // the whole group or nothing.
    QVERIFY(bound.sockets.empty());
    const QString text = bound.outcome.errorText();
    for (const QString &word :
         {u"run out of file descriptors"_s, u"at most %1 open (ulimit -n)"_s.arg(limit),
          u"could not take the 8 sockets"_s})
        QVERIFY2(text.contains(word), qPrintable(word + u"\n---\n"_s + text));
    QVERIFY(!hasChildren());
    // Nothing of the group stays open in this process: the port is free again.
    const BoundSockets again = BindThroughHelper(Unprivileged::expectedHelper());
    QVERIFY2(again.outcome.ok(), qPrintable(again.outcome.errorText()));
}

void PrivilegedBindTest::squattedLock_data()
{
    QTest::addColumn<bool>("scanAsNobody"); // root squatting, else nobody squatting root's
    QTest::addColumn<QByteArray>("squats"); // as LockSquatter takes them

    QByteArray everyName;
    for (int i = 0; i < PortLockNames; ++i)
        everyName += "lbf"[i % 3];
    for (const bool asNobody : {false, true}) {
        const char *who = asNobody ? "root squats, nobody scans" : "nobody squats, root scans";
        QTest::addRow("%s: listening", who) << asNobody << "l"_ba;
        QTest::addRow("%s: bound, not listening", who) << asNobody << "b"_ba;
        QTest::addRow("%s: backlog full", who) << asNobody << "f"_ba;
        QTest::addRow("%s: a datagram socket", who) << asNobody << "d"_ba;
        QTest::addRow("%s: every name", who) << asNobody << everyName;
    }
}

// Another user holds the names of this user's lock, as any user may: the scan binds the port
// all the same, at once, rather than be told that it is in use; and a second scan meanwhile is.
// Root binds directly, nobody through the helper.
void PrivilegedBindTest::squattedLock()
{
    QFETCH(bool, scanAsNobody);
    QFETCH(QByteArray, squats);
    std::optional<LockSquatter> squatter; // held while this side scans, or the other
    if (!Unprivileged::isOrdinaryUser()) {
        REQUIRE_ORDINARY_USER_RUNS();
        squatter.emplace(scanAsNobody ? 0 : Unprivileged::Nobody,
                         scanAsNobody ? Unprivileged::Nobody : 0, squats);
        QCOMPARE(squatter->error(), QString());
        if (scanAsNobody) {
            const Unprivileged::ScratchInstall install;
            QVERIFY(install.isValid());
            SKIP_UNLESS_EMPTY(install.installHelper(true));
            QVERIFY(Unprivileged::passesAsNobody(install));
            return;
        }
    }

    const BoundSockets bound = Unprivileged::isOrdinaryUser()
        ? BindThroughHelper(Unprivileged::expectedHelper())
        : BindPort(Discovery::ScannerPort, HelperSocketCount);
    QVERIFY2(bound.outcome.ok(), qPrintable(bound.outcome.errorText()));
    QCOMPARE(bound.sockets.size(), size_t(HelperSocketCount));
    for (const Descriptor &socket : bound.sockets)
        QCOMPARE(localPort(socket.get()), Discovery::ScannerPort);
    const BoundSockets second = BindPort(Discovery::ScannerPort, HelperSocketCount);
    QVERIFY(!second.outcome);
    QVERIFY2(second.outcome.errorText().contains(u"Port 1010 is in use by another program"_s),
             qPrintable(second.outcome.errorText()));
}

void PrivilegedBindTest::scansStartedTogether_data()
{
    QTest::addColumn<bool>("firstThroughHelper");
    QTest::addColumn<bool>("secondThroughHelper");
    QTest::addColumn<QByteArray>("squats"); // the lock's names that root holds, as LockSquatter
    QTest::addColumn<int>("pairs");
    QTest::newRow("two helpers") << true << true << QByteArray() << 1000;
    QTest::newRow("helper and direct bind") << true << false << QByteArray() << 1000;
    QTest::newRow("two direct binds") << false << false << QByteArray() << 1000;
    // The pair passes over the names another user holds, and meets on the first one free. Each
    // pair waits out the grace of a name whose holder's user is unknown: fewer pairs.
    QTest::newRow("two helpers, names held by root") << true << true << "ll"_ba << 1000;
    QTest::newRow("two direct binds, names held by root") << false << false << "bl"_ba << 100;
    QTest::newRow("helper and direct bind, names held by root") << true << false << "fl"_ba << 100;
}

// Two scans of one user that bind at the same moment: one gets the port, the other is told
// that it is in use, every time; never do both share it.
void PrivilegedBindTest::scansStartedTogether()
{
    QFETCH(bool, firstThroughHelper);
    QFETCH(bool, secondThroughHelper);
    QFETCH(QByteArray, squats);
    QFETCH(int, pairs);
    if (!Unprivileged::isOrdinaryUser()) {
        REQUIRE_ORDINARY_USER_RUNS();
        const LockSquatter squatter(0, Unprivileged::Nobody, squats);
        QCOMPARE(squatter.error(), QString());
        const Unprivileged::ScratchInstall install;
        QVERIFY(install.isValid());
        SKIP_UNLESS_EMPTY(install.installHelper(true));
        std::optional<UnprivilegedPortStart> portStart;
        if (!firstThroughHelper || !secondThroughHelper) {
            portStart.emplace(Discovery::ScannerPort);
            QVERIFY(portStart->isSet());
        }
        QVERIFY(Unprivileged::passesAsNobody(install));
        return;
    }

    const QString helper = Unprivileged::expectedHelper();
    const auto bind = [&helper](bool throughHelper) {
        return throughHelper ? BindThroughHelper(helper)
                             : BindPort(Discovery::ScannerPort, HelperSocketCount);
    };
    // What holds the port besides the pair: nothing, before it starts. A process that reads the
    // links in /proc/PID/fd (ss -p, say) holds each file for that moment, and a socket closed
    // meanwhile stays bound until it is done: the pair waits for that.
    const auto portState = [] {
        const UdpPortState port = udpSocketsOnPort(Discovery::ScannerPort);
        const QString holder = PortHolderText(Discovery::ScannerPort);
        return u"%1 sockets on the port%2"_s.arg(port.sockets)
            .arg(holder.isEmpty() ? QString() : u", held by "_s + holder);
    };
    for (int pair = 0; pair < pairs; ++pair) {
        QVERIFY2(!hasChildren(), qPrintable(u"pair %1 starts with a child left"_s.arg(pair)));
        QTRY_VERIFY2_WITH_TIMEOUT(
            udpSocketsOnPort(Discovery::ScannerPort).sockets == 0,
            qPrintable(u"pair %1 starts with %2"_s.arg(pair).arg(portState())), 10000);
        BoundSockets first;
        BoundSockets second;
        std::latch start(2);
        std::thread other([&] {
            start.arrive_and_wait();
            second = bind(secondThroughHelper);
        });
        start.arrive_and_wait();
        first = bind(firstThroughHelper);
        other.join();
        const QString report = u"pair %1: %2 / %3; then %4"_s.arg(pair).arg(
            first.outcome ? u"bound"_s : first.outcome.errorText(),
            second.outcome ? u"bound"_s : second.outcome.errorText(), portState());
        QVERIFY2(bool(first.outcome) != bool(second.outcome), qPrintable(report));
        const BoundSockets &winner = first.outcome ? first : second;
        const BoundSockets &loser = first.outcome ? second : first;
        QCOMPARE(winner.sockets.size(), size_t(HelperSocketCount));
        QVERIFY(loser.sockets.empty());
        QVERIFY2(loser.outcome.errorText().contains(u"Port 1010 is in use by another program"_s),
                 qPrintable(report));
    }
    QVERIFY(!hasChildren());
}

// The endpoint test needs an event loop to receive datagrams and signals, but no display.
QTEST_GUILESS_MAIN(PrivilegedBindTest)
#include "tst_privilegedbind.moc"
