/*
 * Decides which adapters carry a limited broadcast and words what became of it, working on the
 * values passed in and touching no socket. Adapters are reduced to their IPv4 networks, the unfit
 * ones dropped, the rest grouped by shared networks, and one speaker is taken from each group. The
 * route adapter, whose name the routing table parser supplies, wins its group and goes first. The
 * test of fitness stands twice, once as a condition and once as a list of reasons, so both must
 * change together.
 */
#include "discovery/broadcast/broadcastadapters.h"

#include "discovery/broadcast/sendfailuretext.h"

#include <QHostAddress>
#include <QStringList>

#include <algorithm>
#include <bit>
#include <numeric>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// An IPv4 network: its address, the host part cleared, and its prefix length.
using Network = std::pair<quint32, int>;

QList<Network> ipv4Networks(const NetworkAdapter &adapter)
{
    QList<Network> networks;
    for (const QNetworkAddressEntry &entry : adapter.addresses) {
        if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        // Qt gives -1 for an unknown prefix length, which becomes 0 here.
        const int prefix = std::clamp(entry.prefixLength(), 0, 32);
        const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
        networks.append({entry.ip().toIPv4Address() & mask, prefix});
    }
    return networks;
}

bool canCarryBroadcast(const NetworkAdapter &adapter, const QList<Network> &networks)
{
    const auto needed
        = QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast;
    return (adapter.flags & needed) == needed
        && !adapter.flags.testFlag(QNetworkInterface::IsLoopBack) && !networks.isEmpty();
}

bool share(const QList<Network> &first, const QList<Network> &second)
{
    return std::any_of(first.begin(), first.end(),
                       [&](const Network &network) { return second.contains(network); });
}

} // namespace

QList<NetworkAdapter> ChooseBroadcastAdapters(const QList<NetworkAdapter> &adapters,
                                              QStringView routeAdapter)
{
    QList<NetworkAdapter> candidates;
    // Kept in step with candidates: networks[i] belongs to candidates[i], so both lists must be
    // appended to together.
    QList<QList<Network>> networks;
    for (const NetworkAdapter &adapter : adapters) {
        QList<Network> held = ipv4Networks(adapter);
        if (canCarryBroadcast(adapter, held)) {
            candidates.append(adapter);
            networks.append(std::move(held));
        }
    }

    // Groups of adapters linked by shared networks: each adapter points at its group's first.
    QList<qsizetype> group(candidates.size());
    std::iota(group.begin(), group.end(), 0);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        for (qsizetype j = 0; j < i; ++j) {
            // Links carry over. With A on N1, B on N2 and C on both, the groups start as 0, 1, 2;
            // C meets A and they become 0, 1, 0; C meets B and all become 1. The number only marks
            // membership and is compared for equality alone.
            if (group[j] != group[i] && share(networks[i], networks[j])) {
                // A copy is needed: std::replace takes the old value by reference, and group[i]
                // itself changes during the pass.
                const qsizetype merged = group[i];
                std::replace(group.begin(), group.end(), merged, group[j]);
            }
        }
    }

    const auto isRoute = [&](const NetworkAdapter &adapter) {
        // An empty route name matches no adapter, which leaves the choice to the indexes.
        return !routeAdapter.isEmpty() && adapter.name == routeAdapter;
    };
    // Which adapter speaks for a group: the route adapter, or else the lowest index.
    const auto speaksBefore = [&](const NetworkAdapter &a, const NetworkAdapter &b) {
        if (isRoute(a) != isRoute(b))
            return isRoute(a);
        return a.index < b.index;
    };
    QList<NetworkAdapter> chosen;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        // Finds the best member of i's group; i is kept only if that is i itself, so each group
        // yields exactly one adapter.
        qsizetype speaker = -1;
        for (qsizetype j = 0; j < candidates.size(); ++j) {
            if (group[j] == group[i]
                && (speaker < 0 || speaksBefore(candidates[j], candidates[speaker])))
                speaker = j;
        }
        if (speaker == i)
            chosen.append(candidates[i]);
    }
    // The order that picked the speakers also sorts them: the route adapter first, then rising
    // index.
    std::stable_sort(chosen.begin(), chosen.end(), speaksBefore);
    return chosen;
}

// Gives only the first reason that applies, so the order of the tests decides what the user reads
// when several do.
QString UnfitForBroadcast(const NetworkAdapter &adapter)
{
    if (adapter.flags.testFlag(QNetworkInterface::IsLoopBack))
        return u"is the loopback adapter, which stays inside this computer: the request never "
               "goes through it to a device"_s;
    if (!adapter.flags.testFlag(QNetworkInterface::IsUp))
        return u"is down (ip link shows its state)"_s;
    if (!adapter.flags.testFlag(QNetworkInterface::IsRunning))
        return u"is not connected to a network (no cable, or no link)"_s;
    if (!adapter.flags.testFlag(QNetworkInterface::CanBroadcast))
        return u"does not carry broadcasts (a point-to-point link, such as many VPNs)"_s;
    if (ipv4Networks(adapter).isEmpty())
        return u"holds no IPv4 address"_s;
    return QString();
}

QString BroadcastRouteAdapter(QStringView routeTable)
{
    constexpr uint RouteUp = 0x0001;
    constexpr uint RouteReject = 0x0200;
    QString adapter;
    // Below every real prefix length, so that a default route, with prefix 0, can still be taken.
    int bestPrefix = -1;
    qulonglong bestMetric = 0;
    const QList<QStringView> lines = routeTable.split(u'\n');
    // The first line names the columns.
    for (const QStringView line : lines.mid(1)) {
        const QStringList fields = line.toString().simplified().split(u' ');
        // The columns read below are 0 (adapter), 1 (destination), 3 (flags), 6 (metric) and 7
        // (mask), so a row needs at least 8; this also skips the blank last line.
        if (fields.size() < 8)
            continue;
        bool ok[4] = {};
        // Destination and mask in the table's own byte order: a route covers the all-ones
        // address exactly when its destination equals its mask, in either order.
        const quint32 destination = fields[1].toUInt(&ok[0], 16);
        const uint flags = fields[3].toUInt(&ok[1], 16);
        // The metric is decimal, unlike the hexadecimal columns around it.
        const qulonglong metric = fields[6].toULongLong(&ok[2]);
        const quint32 mask = fields[7].toUInt(&ok[3], 16);
        if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }))
            continue;
        if (!(flags & RouteUp) || (flags & RouteReject) || destination != mask)
            continue;
        // Counting the set bits gives the prefix length whatever the byte order.
        const int prefix = std::popcount(mask);
        // On equal prefix and metric the earlier row stays.
        if (prefix > bestPrefix || (prefix == bestPrefix && metric < bestMetric)) {
            adapter = fields[0];
            bestPrefix = prefix;
            bestMetric = metric;
        }
    }
    return adapter;
}

Outcome BroadcastOutcome(const QString &destination, const QStringList &sentThrough,
                         const QList<AdapterFailure> &failures, const ProgramWords &words)
{
    if (failures.isEmpty() && !sentThrough.isEmpty())
        return Outcome::success();
    // Nothing sent and nothing failed means that no adapter was tried at all.
    if (failures.isEmpty())
        return Outcome::failure(NoNetworkText(destination, words));
    QStringList failed;
    for (const AdapterFailure &failure : failures)
        failed.append(u"%1 (%2)"_s.arg(failure.adapter, failure.reason));
    // The advice fits where every adapter refused it for the same cause.
    const bool oneCause = std::all_of(failures.cbegin(), failures.cend(), [&](const auto &f) {
        return f.error == failures.first().error;
    });
    // Mixed causes pass 0, which selects the general advice to try again.
    const QString remedy = SendRemedyText(oneCause ? failures.first().error : 0, words);
    if (sentThrough.isEmpty())
        return Outcome::failure(u"The request to %1 could not be sent through %2. %3"_s.arg(
            destination, failed.join(u", "_s), remedy));
    return Outcome::successWithWarning(
        u"The request to %1 went out through %2, but could not be sent through %3. %4"_s.arg(
            destination, sentThrough.join(u", "_s), failed.join(u", "_s), remedy));
}
