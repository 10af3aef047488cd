#include "discovery/privilege/privilegedbind.h"

#include "discovery/common/descriptor.h"
#include "discovery/privilege/bindfailuretext.h"
#include "discovery/privilege/helperdiagnosis.h"
#include "discovery/privilege/portholder.h"

#include "discovery/common/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The helper's answer: one status, with the bound sockets attached when it is 0.
struct Answer
{
    bool received = false;
    bool malformed = false;
    // The sockets did not all fit: this process reached its limit of descriptors.
    bool descriptorsCut = false;
    qint32 status = 0;
    std::vector<Descriptor> descriptors;
};

BoundSockets failed(const QString &text)
{
    return {{}, Outcome::failure(text)};
}

// Starts the helper with `channel` as its descriptor 3, no other descriptor beyond the standard
// ones, no argument and no environment. Gives 0 or the errno.
int spawnHelper(const QByteArray &path, int channel, pid_t &pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    posix_spawnattr_setsigmask(&attributes, &signalSet);
    sigfillset(&signalSet);
    posix_spawnattr_setsigdefault(&attributes, &signalSet);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::array<char *, 2> arguments {const_cast<char *>(path.constData()), nullptr};
    std::array<char *, 1> environment {nullptr};
    const int error = ::posix_spawn(&pid, path.constData(), &actions, &attributes, arguments.data(),
                                    environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Takes every message waiting on the channel; the first one is the answer, and descriptors that
// come with any other are closed. False once the helper's end is closed.
bool takeMessages(int channel, Answer &answer)
{
    while (true) {
        qint32 status = 0;
        iovec part {&status, sizeof status};
        // Room for more than the helper sends, so that too many are seen as such.
        alignas(cmsghdr) std::array<char, CMSG_SPACE(2 * HelperSocketCount * sizeof(int))>
            control {};
        msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        const ssize_t size = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (size < 0 && errno == EINTR)
            continue;
        if (size < 0)
            return errno == EAGAIN;
        std::vector<Descriptor> carried;
        for (cmsghdr *header = CMSG_FIRSTHDR(&message); header;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
                continue;
            const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int descriptor = -1;
                std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
                carried.emplace_back(descriptor);
            }
        }
        if (size == 0 && carried.empty())
            return false;
        if (answer.received)
            continue;
        answer.received = true;
        answer.malformed = size != sizeof status || (message.msg_flags & MSG_TRUNC) != 0;
        answer.descriptorsCut = (message.msg_flags & MSG_CTRUNC) != 0;
        answer.status = status;
        answer.descriptors = std::move(carried);
    }
}

// Reads the answer until the helper has ended or the deadline has passed. True when it ended.
bool awaitHelper(pid_t pid, int channel, std::chrono::milliseconds limit, Answer &answer)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Linux before 5.3 has no process descriptor: there the closed channel says the helper ended.
    const Descriptor process(int(::syscall(SYS_pidfd_open, pid, 0)));
    std::array<pollfd, 2> watched {pollfd {channel, POLLIN, 0}, pollfd {process.get(), POLLIN, 0}};
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const int ready = ::poll(watched.data(), watched.size(), int(left.count()));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        if (watched[1].revents != 0) {
            takeMessages(channel, answer);
            return true;
        }
        if (watched[0].revents != 0 && !takeMessages(channel, answer)) {
            if (process.get() < 0)
                return true;
            watched[0].fd = -1; // closed: only the process is watched now
        }
    }
}

// Collects the helper, killed first where it has not ended.
int reap(pid_t pid, bool ended)
{
    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = ::waitpid(pid, &status, ended ? 0 : WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0) {
        ::kill(pid, SIGKILL);
        do {
            reaped = ::waitpid(pid, &status, 0);
        } while (reaped < 0 && errno == EINTR);
    }
    return status;
}

bool isBoundToHelperPort(int descriptor)
{
    int type = 0;
    socklen_t typeSize = sizeof type;
    sockaddr_in address {};
    socklen_t addressSize = sizeof address;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &typeSize) == 0
        && type == SOCK_DGRAM
        && ::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &addressSize) == 0
        && address.sin_family == AF_INET && ntohs(address.sin_port) == HelperPort;
}

BoundSockets interpret(const QString &helperPath, Answer &answer, bool ended, int waitStatus,
                       std::chrono::milliseconds limit, const ProgramWords &words)
{
    if (!answer.received) {
        if (!ended)
            return failed(
                HelperFailureText(helperPath,
                                  u"it did not answer within %1 seconds, and was stopped"_s.arg(
                                      double(limit.count()) / 1000.0),
                                  words));
        if (WIFSIGNALED(waitStatus))
            return failed(HelperFailureText(
                helperPath,
                u"it was ended by signal %1 (%2) before it answered"_s.arg(WTERMSIG(waitStatus))
                    .arg(QString::fromLocal8Bit(::strsignal(WTERMSIG(waitStatus)))),
                words));
        return failed(HelperFailureText(helperPath,
                                        u"it ended with exit code %1 and did not answer"_s.arg(
                                            WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1),
                                        words));
    }
    if (answer.malformed)
        return failed(HelperFailureText(helperPath, u"its answer is no status"_s, words));
    if (answer.descriptorsCut)
        return failed(DescriptorLimitText(HelperSocketCount, OpenFileLimit(), words));
    if (answer.status == EADDRINUSE)
        return failed(PortInUseText(HelperPort, PortHolderText(HelperPort), words));
    // The helper runs under this process's limit of descriptors, and ran out of them.
    if (answer.status == EMFILE)
        return failed(DescriptorLimitText(HelperSocketCount, OpenFileLimit(), words));
    if (answer.status == EACCES || answer.status == EPERM)
        return failed(HelperAdviceText(helperPath, DiagnoseHelper(helperPath), words));
    if (answer.status != 0)
        return failed(HelperFailureText(
            helperPath,
            u"it could not bind port %1 (%2)"_s.arg(HelperPort).arg(SystemErrorText(answer.status)),
            words));
    const bool allBound
        = std::all_of(answer.descriptors.cbegin(), answer.descriptors.cend(),
                      [](const Descriptor &socket) { return isBoundToHelperPort(socket.get()); });
    if (answer.descriptors.size() != size_t(HelperSocketCount) || !allBound)
        return failed(HelperFailureText(
            helperPath,
            u"it did not hand over %1 sockets bound to UDP port %2"_s.arg(HelperSocketCount)
                .arg(HelperPort),
            words));
    return {std::move(answer.descriptors), Outcome::success()};
}

} // namespace

long long OpenFileLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return static_cast<long long>(limit.rlim_cur);
}

QString BindHelperPath()
{
    // The running program's file as the kernel knows it, links resolved.
    const QFileInfo program(QFile::symLinkTarget(u"/proc/self/exe"_s));
    return QDir::cleanPath(program.absolutePath() + u'/'
                           + QString::fromUtf8(VANTREL_HELPER_FROM_BINDIR));
}

BoundSockets BindThroughHelper(const QString &helperPath, std::chrono::milliseconds limit,
                               const ProgramWords &words)
{
    const QByteArray path = QFile::encodeName(helperPath);
    std::array<int, 2> ends {};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0)
        return failed(HelperFailureText(
            helperPath, u"no channel to it could be made (%1)"_s.arg(SystemErrorText(errno)),
            words));
    const Descriptor ours(ends[0]);
    Descriptor theirs(ends[1]);
    // A duplicate onto itself would stay close-on-exec, and the helper would find no channel.
    if (theirs.get() == 3)
        theirs = Descriptor(::fcntl(theirs.get(), F_DUPFD_CLOEXEC, 4));

    pid_t pid = 0;
    if (const int error = spawnHelper(path, theirs.get(), pid); error != 0) {
        // EPERM: the kernel refuses to start a program whose file capability it cannot grant.
        if (error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM)
            return failed(HelperAdviceText(helperPath, DiagnoseHelper(helperPath), words));
        return failed(HelperFailureText(
            helperPath, u"it cannot be started (%1)"_s.arg(SystemErrorText(error)), words));
    }
    theirs.reset();

    Answer answer;
    const bool ended = awaitHelper(pid, ours.get(), limit, answer);
    const int waitStatus = reap(pid, ended);
    return interpret(helperPath, answer, ended, waitStatus, limit, words);
}
