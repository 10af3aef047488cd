/*
 * Sorts the named adapters into those that can carry the request and those that cannot, looking
 * each up by exact name and taking the reason from UnfitForBroadcast, where an empty reason means
 * fit.
 */
#include "cli/adapterchoice.h"

#include "discovery/broadcast/broadcastadapters.h"

#include <QCoreApplication>

#include <algorithm>

using namespace Qt::StringLiterals;

AdapterChoice ChooseAdapters(const QStringList &names, const QList<NetworkAdapter> &attached)
{
    AdapterChoice choice;
    QStringList unfit; // "lo is the loopback adapter, ..."
    for (const QString &name : names) {
        const auto adapter
            = std::find_if(attached.begin(), attached.end(),
                           [&](const NetworkAdapter &adapter) { return adapter.name == name; });
        if (adapter == attached.end()) {
            // One unknown name ends the whole choice: adapters accepted so far are dropped, and
            // the caller gets only this message.
            return {
                {},
                {QCoreApplication::translate(
                     "ScanCommand", "There is no network adapter named %1 ('ip link' lists them).")
                     .arg(name)}};
        }
        if (const QString why = UnfitForBroadcast(*adapter); !why.isEmpty())
            unfit.append(name + u' ' + why);
        else
            choice.adapters.append(name);
    }
    // Worded after all names are sorted, since the text depends on whether any adapter is left and
    // lists them all.
    for (const QString &why : std::as_const(unfit)) {
        if (choice.adapters.isEmpty())
            choice.warnings.append(why + u'.');
        else
            choice.warnings.append(
                QCoreApplication::translate("ScanCommand",
                                            "%1: it is left out, and the request goes through %2.")
                    .arg(why, choice.adapters.join(u", "_s)));
    }
    return choice;
}
