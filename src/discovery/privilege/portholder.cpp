#include "discovery/privilege/portholder.h"

#include <QDir>
#include <QFile>

#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A socket bound to the port, as a line of /proc/net/udp names it.
struct PortSocket
{
    uint uid = 0;
    QByteArray inode;
};

// The sockets bound to `port` in the tables of /proc/net/udp and udp6, whose lines read
// "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...",
// the local address as HEX-ADDRESS:HEX-PORT.
QList<PortSocket> socketsOnPort(int port)
{
    QList<PortSocket> sockets;
    const QByteArray portField = u":%1"_s.arg(port, 4, 16, QChar(u'0')).toUpper().toLatin1();
    for (const QString &table : {u"/proc/net/udp"_s, u"/proc/net/udp6"_s}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the header
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() >= 10 && fields[1].endsWith(portField))
                sockets.append({fields[7].toUInt(), fields[9]});
        }
    }
    return sockets;
}

// Where the descriptor's link in /proc points.
QByteArray linkTarget(const QString &path)
{
    char target[64] = {};
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return size > 0 ? QByteArray(target, int(size)) : QByteArray();
}

// A program's name as the system keeps it (15 bytes at most), with what no terminal or window
// should show replaced: any program may choose its own name.
QString programName(qint64 pid)
{
    QFile comm(u"/proc/%1/comm"_s.arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    QString name = QString::fromUtf8(comm.read(64).trimmed());
    for (QChar &character : name) {
        if (!character.isPrint())
            character = u'?';
    }
    return name;
}

// The process of this user and network namespace that holds the socket `inode`, and its
// program's name.
std::optional<std::pair<qint64, QString>> processHolding(const QByteArray &inode)
{
    const QByteArray link = "socket:[" + inode + ']';
    const QByteArray network = linkTarget(u"/proc/self/ns/net"_s);
    const QDir processes(u"/proc"_s);
    for (const QString &entry : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isProcess = false;
        const qint64 pid = entry.toLongLong(&isProcess);
        if (!isProcess)
            continue;
        // Reading a descriptor's link holds its file for that moment: a socket that its process
        // closes meanwhile stays bound until the reading ends. So only the processes of this
        // network namespace, where the port is, are searched, never those of another one, whose
        // own scan of the same port this would make fail. Another user's descriptors are closed
        // to this process: they are not searched either.
        if (network.isEmpty() || linkTarget(u"/proc/%1/ns/net"_s.arg(pid)) != network)
            continue;
        const QDir descriptors(u"/proc/%1/fd"_s.arg(pid));
        for (const QString &descriptor : descriptors.entryList(QDir::Files | QDir::System)) {
            if (linkTarget(descriptors.filePath(descriptor)) == link)
                return std::pair {pid, programName(pid)};
        }
    }
    return std::nullopt;
}

} // namespace

QString PortHolderText(int port)
{
    const QList<PortSocket> sockets = socketsOnPort(port);
    bool anotherUser = false;
    for (const PortSocket &socket : sockets) {
        if (socket.uid != uint(::geteuid())) {
            anotherUser = true;
            continue;
        }
        if (const auto holder = processHolding(socket.inode)) {
            return holder->second.isEmpty()
                ? u"process %1"_s.arg(holder->first)
                : u"%1, process %2"_s.arg(holder->second).arg(holder->first);
        }
    }
    return anotherUser ? u"a program of another user"_s : QString();
}
