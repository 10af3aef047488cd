/*
 * Sends one payload to the limited broadcast address once per chosen adapter and gathers the
 * results into a single outcome. The adapters and the routing table are read afresh on every call,
 * so nothing is cached between sends. A refusal by one adapter is recorded and the loop goes on to
 * the next.
 */
#include "discovery/broadcast/broadcastsend.h"

#include "discovery/common/systemerror.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <cerrno>

using namespace Qt::StringLiterals;

QList<NetworkAdapter> AttachedAdapters()
{
    QList<NetworkAdapter> adapters;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        adapters.append(NetworkAdapter {interface.index(), interface.name(),
                                        interface.humanReadableName(), interface.flags(),
                                        interface.addressEntries()});
    }
    return adapters;
}

QString SystemBroadcastRoute()
{
#ifdef Q_OS_LINUX
    // /proc/net is a link to /proc/self/net, which is there too where /proc shows processes
    // alone (the metrics service's ProcSubset=pid).
    QFile table(u"/proc/self/net/route"_s);
    if (table.open(QIODevice::ReadOnly | QIODevice::Text))
        return BroadcastRouteAdapter(QString::fromLatin1(table.readAll()));
#endif
    // Also reached on Linux when the table cannot be opened.
    return QString();
}

Outcome SendThroughEveryNetwork(QUdpSocket &socket, const QByteArray &payload, quint16 port,
                                const QStringList &onlyAdapters, const ProgramWords &words,
                                QList<QNetworkAddressEntry> *reached)
{
    const QHostAddress broadcast(QHostAddress::Broadcast);
    QList<NetworkAdapter> adapters = AttachedAdapters();
    // An empty list means no restriction, not that no adapter is allowed.
    if (!onlyAdapters.isEmpty())
        adapters.removeIf(
            [&](const NetworkAdapter &adapter) { return !onlyAdapters.contains(adapter.name); });
    QStringList sentThrough;
    QList<AdapterFailure> failures;
    for (const NetworkAdapter &adapter :
         ChooseBroadcastAdapters(adapters, SystemBroadcastRoute())) {
        QNetworkDatagram datagram(payload, broadcast, port);
        // Without the index, the system's routing would pick the adapter, the same one for each
        // datagram.
        datagram.setInterfaceIndex(uint(adapter.index));
        // Cleared so that a failure that sets no errno leaves 0 and falls back to the socket's own
        // text, not to a stale code.
        errno = 0;
        if (socket.writeDatagram(datagram) == payload.size()) {
            sentThrough.append(adapter.readableName);
            // Entries are appended without clearing the list; an adapter with two IPv4 addresses
            // adds two.
            if (reached) {
                for (const QNetworkAddressEntry &entry : adapter.addresses) {
                    if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                        reached->append(entry);
                }
            }
            continue;
        }
        // Qt words every refusal alike; the system's own reason tells them apart.
        const int error = errno;
        failures.append({adapter.readableName,
                         error != 0 ? SystemErrorText(error) : socket.errorString(), error});
    }
    return BroadcastOutcome(u"%1 port %2"_s.arg(broadcast.toString()).arg(port), sentThrough,
                            failures, words);
}
