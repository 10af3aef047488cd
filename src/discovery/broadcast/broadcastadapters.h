#pragma once

#include "discovery/common/outcome.h"
#include "discovery/common/programwords.h"

#include <QList>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QString>
#include <QStringView>

// One network adapter, as the system describes it.
struct NetworkAdapter
{
    int index = 0; // the system's interface index
    QString name; // the system's name, as routes name it
    QString readableName; // the name the user knows it by
    QNetworkInterface::InterfaceFlags flags;
    QList<QNetworkAddressEntry> addresses; // every address, with its netmask
};

// The adapters that the limited broadcast is sent through, in the order of sending. Of the
// adapters that are up and running, allow broadcast, are no loopback and hold an IPv4
// address, one per IPv4 network: a limited broadcast reaches every device on its link, so two
// adapters that share a network (the same network address and prefix length, such as wired
// and Wi-Fi to one LAN) take one request between them, as do adapters linked through such
// shared networks. Of each such group the route adapter (the one the system routes the
// limited broadcast through by itself, see BroadcastRouteAdapter) is chosen where it belongs
// to the group, otherwise the adapter with the lowest index. The route adapter's group comes
// first, so the request leaves where it always has; then the others by index.
QList<NetworkAdapter> ChooseBroadcastAdapters(const QList<NetworkAdapter> &adapters,
                                              QStringView routeAdapter);

// Why the request can never leave through `adapter`, as the end of a sentence that begins with
// its name ("is the loopback adapter, ..."); empty where it can. The same rule as
// ChooseBroadcastAdapters': up and running, broadcasts allowed, no loopback, an IPv4 address.
QString UnfitForBroadcast(const NetworkAdapter &adapter);

// The name of the adapter that the system routes 255.255.255.255 through, read from its IPv4
// routing table in the form of Linux's /proc/net/route: that of the most specific route that
// covers the address (usually the default route), the lowest metric of those. Empty when no
// route covers it.
QString BroadcastRouteAdapter(QStringView routeTable);

// One adapter that a datagram could not leave through, and the system's reason.
struct AdapterFailure
{
    QString adapter;
    QString reason; // the system's words
    int error = 0; // its errno, where known
};

// What became of a datagram to `destination` (such as "255.255.255.255 port 8002") that was
// sent through each of `sentThrough` or failed on each of `failures`: a success where it left
// through every adapter; a success with a warning that names each failed adapter, with its
// reason, where it left through some; a failure where it left through none.
Outcome BroadcastOutcome(const QString &destination, const QStringList &sentThrough,
                         const QList<AdapterFailure> &failures, const ProgramWords &words = {});
