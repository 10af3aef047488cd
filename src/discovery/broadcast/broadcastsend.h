#pragma once

#include "discovery/broadcast/broadcastadapters.h"
#include "discovery/common/outcome.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QUdpSocket;

// The machine's network adapters, as they are at the time of the call.
QList<NetworkAdapter> AttachedAdapters();

// The adapter that the system routes the limited broadcast through by itself, read at the
// time of the call from Linux's routing table. Elsewhere no routing table is read and the
// answer is empty: the adapters are then sent through in the order of their indexes.
QString SystemBroadcastRoute();

// Sends the payload from the socket to 255.255.255.255 and `port` once through each adapter
// that ChooseBroadcastAdapters picks from the adapters as they are now, so that every network
// the machine is attached to hears it once. The outcome is BroadcastOutcome's, with the
// system's reason for each adapter that refused the datagram. Where `onlyAdapters` names
// adapters (by the system's names), the others are left out before the choice. Where
// `reached` is given, it receives the IPv4 address entries of the adapters that the datagram
// left through: the networks whose devices heard it.
Outcome SendThroughEveryNetwork(QUdpSocket &socket, const QByteArray &payload, quint16 port,
                                const QStringList &onlyAdapters = {},
                                const ProgramWords &words = {},
                                QList<QNetworkAddressEntry> *reached = nullptr);
