/*
 * Applies the command-line options to a scan and, from the counts in its ScanEnd, derives the
 * warnings to print and a yes or no on success.
 */
#include "cli/commandscan.h"

#include "cli/adapterchoice.h"
#include "cli/scancommand.h"
#include "discovery/broadcast/broadcastadapters.h"
#include "discovery/broadcast/broadcastsend.h"
#include "discovery/endpoint/udpendpoint.h"
#include "scan/scan.h"
#include "scan/scansteps.h"
#include "table/devicetable.h"

bool PrepareScan(Scan &scan, const ScanOptions &options,
                 const std::function<void(const QString &)> &warn)
{
    scan.table().SetHeader();
    scan.endpoint().setProgramWords(CommandWords());
    scan.setListenTime(options.listenTime);
    scan.setStopAfter(options.stopAfter);
    // Without named adapters the endpoint's own adapter setting stays untouched.
    if (options.adapters.isEmpty())
        return true;
    const AdapterChoice choice = ChooseAdapters(options.adapters, AttachedAdapters());
    for (const QString &warning : choice.warnings)
        warn(warning);
    // Checked after the warnings, so a partly fit list still goes ahead; on false the header and
    // times above are already set.
    if (choice.adapters.isEmpty())
        return false;
    scan.endpoint().setBroadcastAdapters(choice.adapters);
    return true;
}

QStringList ScanEndWarnings(const ScanEnd &end)
{
    QStringList warnings;
    if (end.lostAnswers > 0)
        warnings.append(LostAnswersText(end.lostAnswers, CommandWords()));
    if (end.answersOverTable > 0)
        warnings.append(TableFullText(end.answersOverTable));
    return warnings;
}

bool FoundEnough(const ScanEnd &end, const ScanOptions &options)
{
    // Without a count one placed device suffices; with stopAfter 3, placed 2 is false and 3 true.
    return end.placed >= (options.stopAfter > 0 ? options.stopAfter : 1);
}
