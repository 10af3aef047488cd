// vantrel-bench-flood: what a flood of datagrams does to the scanner: with the stock receive
// buffer, a click on Refresh and the closing of the window while answers of 65,507 bytes keep
// coming (as fast as the simulator sends them, and at about a gigabit's pace), and the resident
// memory after a Refresh that follows such a flood; the peak memory while empty datagrams, or
// the largest, flood a window whose thread is held busy, and while the largest flood the window
// and vantrel-scan as they run; and 10,000 datagrams of random bytes.

#include "floodmemory.h"
#include "harness.h"

#include <QCoreApplication>

#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// The most a UDP datagram can carry over IPv4: 65,535 bytes less 20 for the IP header and 8 for
// the UDP header.
constexpr int Largest = 65507;
// 1,900 x 65,507 bytes x 8 bits is about 996 million bits a second, without headers.
constexpr int GigabitRate = 1900; // answers of 65,507 bytes a second
// Must stay below the seconds of each entry in Floods, now 3 and 10. Otherwise the click or the
// close would come when the flood is already over, and the goals would measure an idle window.
constexpr int ActionAtMs = 2000; // the click or the close, after the request

struct Flood
{
    QString name;
    int rate = 0; // 0: as fast as the simulator sends
    int seconds = 0;
};

// The order counts: memoryAfterRefresh takes the last entry, and the title of its table speaks of
// 1,900 a second. A flood added at the end would change what that section measures without
// changing its text.
const QList<Flood> Floods {{u"as fast as sent"_s, 0, 3}, {u"1,900 a second"_s, GigabitRate, 10}};

// The part shared by the trials under a flood of the largest answers. Each caller appends the
// action it wants to measure: --click-at-ms, --close-at-ms or --refresh-at-end.
QStringList floodArguments(const Flood &flood)
{
    return {u"--receiver"_s,      u"scanner"_s,
            u"--buffer"_s,        QString::number(Bench::StockRequest),
            u"--size"_s,          QString::number(Largest),
            u"--count"_s,         u"1000"_s,
            u"--rate"_s,          QString::number(flood.rate),
            u"--flood-seconds"_s, QString::number(flood.seconds),
            u"--limit-s"_s,       u"120"_s};
}

// Milliseconds between two time stamps in nanoseconds of the same trial. The subtraction is done
// in whole numbers and only the difference becomes a double, so large clock values lose no
// precision: 2,000,000,000 to 2,150,000,000 gives 150.
double since(const QJsonObject &trial, const char *from, const char *to)
{
    return double(trial.value(QLatin1StringView(to)).toInteger()
                  - trial.value(QLatin1StringView(from)).toInteger())
        / 1e6;
}

// The three times in a row start at the same click, so they are points along one path and not
// parts to be added up. The press shows how long the event waited in the queue, the last one when
// the Rescan was done. Each flood is judged by its worst trial, since a single slow click is what
// a user would notice.
void refreshDuringFlood(Report &report, int trials)
{
    report.addTable(u"A click on Refresh posted %1 ms after the request, during the flood: the "
                    u"time until its Rescan has run (Text2 set again); %2 trials."_s.arg(ActionAtMs)
                        .arg(trials),
                    {{u"flood"_s, u"flood of 65,507-byte answers"_s},
                     {u"rowsAtClick"_s, u"rows at click (median)"_s},
                     {u"pressMs"_s, u"to press ms"_s, 1},
                     {u"emptyingMs"_s, u"to emptying ms"_s, 1},
                     {u"medianMs"_s, u"to Rescan done, median ms"_s, 1},
                     {u"maxMs"_s, u"worst ms"_s, 1},
                     {u"stopped"_s, u"stopped"_s}});
    for (const Flood &flood : Floods) {
        // A fresh collection for each flood, so that the medians and the goal of one are not mixed
        // with those of the other.
        Bench::Trials results;
        for (int trial = 0; trial < trials; ++trial) {
            results.add(Bench::runTrial(
                            Bench::trialProgram(),
                            floodArguments(flood)
                                + QStringList {u"--click-at-ms"_s, QString::number(ActionAtMs)}),
                        report);
        }
        report.addRow({{u"flood"_s, flood.name},
                       {u"rowsAtClick"_s, results.median(u"rowsAtClick"_s)},
                       {u"pressMs"_s, results.median(u"clickToPressMs"_s)},
                       {u"emptyingMs"_s, results.median(u"clickToEmptyingMs"_s)},
                       {u"medianMs"_s, results.median(u"clickLatencyMs"_s)},
                       {u"maxMs"_s, results.maximum(u"clickLatencyMs"_s)},
                       {u"stopped"_s, results.stopped()}});
        report.addGoal(
            u"flood %1: Refresh runs its Rescan within 100 ms (worst trial)"_s.arg(flood.name),
            results.worst(u"clickLatencyMs"_s), 100, u" ms"_s);
    }
}

// Measures the same close twice: up to the destroyed window and up to the end of the process. The
// gap between the two is what the process still does after its window is gone.
void closeDuringFlood(Report &report, int trials)
{
    report.addTable(u"The window closed %1 ms after the request, during the flood: the time "
                    u"from the close to the window destroyed (in the process) and to the "
                    u"process's end (seen by its parent); %2 trials."_s.arg(ActionAtMs)
                        .arg(trials),
                    {{u"flood"_s, u"flood of 65,507-byte answers"_s},
                     {u"destroyedMs"_s, u"to destroyed, median ms"_s, 1},
                     {u"medianMs"_s, u"to exit, median ms"_s, 1},
                     {u"maxMs"_s, u"worst ms"_s, 1},
                     {u"stopped"_s, u"stopped"_s}});
    for (const Flood &flood : Floods) {
        Bench::Trials results;
        for (int trial = 0; trial < trials; ++trial) {
            QJsonObject result = Bench::runTrial(
                Bench::trialProgram(),
                floodArguments(flood)
                    + QStringList {u"--close-at-ms"_s, QString::number(ActionAtMs)});
            // Both figures are derived here and must be inserted before the result is added,
            // because the row and the goal look them up by name in the collection.
            result.insert(u"destroyedMs"_s, since(result, "closedAtNs", "destroyedAtNs"));
            result.insert(u"exitMs"_s, since(result, "closedAtNs", "exitedAtNs"));
            results.add(result, report);
        }
        report.addRow({{u"flood"_s, flood.name},
                       {u"destroyedMs"_s, results.median(u"destroyedMs"_s)},
                       {u"medianMs"_s, results.median(u"exitMs"_s)},
                       {u"maxMs"_s, results.maximum(u"exitMs"_s)},
                       {u"stopped"_s, results.stopped()}});
        // The limit is set on the end of the process, not on the destroyed window: a window that
        // vanishes while its process lingers would not meet it.
        report.addGoal(
            u"flood %1: closing ends the process within 200 ms (worst trial)"_s.arg(flood.name),
            results.worst(u"exitMs"_s), 200, u" ms"_s);
    }
}

// Each trial is a pair: a flood of the largest answers, then a run of usual answers with as many
// rows. Equal row counts cancel out the memory that rows need anyway, so a high ratio points to
// memory held because of the size of the answers.
void memoryAfterRefresh(Report &report, int trials)
{
    const Flood &flood = Floods.last();
    report.addTable(
        u"A flood of 65,507-byte answers at 1,900 a second for %1 s, then a click on Refresh; "
        u"the resident memory (VmRSS) 1 s after its Rescan, against the same for as many "
        u"usual answers as the flood had placed rows at the click, sent at the same pace. "
        u"Medians of %2 pairs of trials; the ratio is the worst pair's."_s.arg(flood.seconds)
            .arg(trials),
        {{u"answers"_s, u"answers"_s},
         {u"rows"_s, u"rows at Refresh"_s},
         {u"beforeMiB"_s, u"VmRSS before MiB"_s, 1},
         {u"afterMiB"_s, u"VmRSS after MiB"_s, 1},
         {u"peakMiB"_s, u"peak MiB"_s, 1},
         {u"ratio"_s, u"after x usual"_s, 2},
         {u"stopped"_s, u"stopped"_s}});
    Bench::Trials large;
    Bench::Trials usual;
    // Holds one ratio for each pair. Dividing the two medians instead could hide a single bad
    // pair, which is what the goal looks for.
    Bench::Trials pairs; // the ratio of each pair
    for (int trial = 0; trial < trials; ++trial) {
        const QJsonObject flooded = Bench::runTrial(
            Bench::trialProgram(), floodArguments(flood) + QStringList {u"--refresh-at-end"_s});
        large.add(flooded, report);
        // The reference run needs the row count of this flood, so a failed flood leaves no pair.
        // The failed result has already been handed to its collection above.
        if (flooded.contains(u"error"_s))
            continue;
        // At least one answer is asked for, even if the flood had placed no row at the click.
        const qint64 rows = std::max<qint64>(1, flooded.value(u"rowsAtClick"_s).toInteger());
        // Buffer and pace are those of the flood, so the size of the answers is the intended
        // difference. 19,000 rows at 1,900 a second take 10 s to send.
        const QJsonObject reference = Bench::runTrial(
            Bench::trialProgram(),
            {u"--receiver"_s, u"scanner"_s, u"--buffer"_s, QString::number(Bench::StockRequest),
             u"--count"_s, QString::number(rows), u"--rate"_s, QString::number(flood.rate),
             u"--refresh-at-end"_s});
        usual.add(reference, report);
        QJsonObject pair {{u"stopped"_s, flooded.value(u"stopped"_s)}};
        // This is the reference's memory, the divisor. If it is missing or 0, the pair gets no
        // ratio instead of a division by zero. A flood that ends at 90,000 KiB against 75,000 KiB
        // gives 1.2, within the limit of 1.5.
        const double after = reference.value(u"rssAfterRefreshKiB"_s).toDouble();
        if (flooded.contains(u"rssAfterRefreshKiB"_s) && after > 0)
            pair.insert(u"ratio"_s, flooded.value(u"rssAfterRefreshKiB"_s).toDouble() / after);
        pairs.add(pair, report);
    }
    // The pairs hold references, so the collections are not copied and the comparison of addresses
    // below can tell the flood's row from the other.
    for (const auto &[name, results] :
         {std::pair<QString, const Bench::Trials &> {u"65,507 bytes, flood"_s, large},
          std::pair<QString, const Bench::Trials &> {u"usual, as many"_s, usual}}) {
        // The trials report KiB and the table shows MiB: 76,800 KiB becomes 75.0.
        QJsonObject row {{u"answers"_s, name},
                         {u"rows"_s, results.median(u"rowsAtClick"_s)},
                         {u"beforeMiB"_s, results.median(u"rssBeforeRefreshKiB"_s) / 1024},
                         {u"afterMiB"_s, results.median(u"rssAfterRefreshKiB"_s) / 1024},
                         {u"peakMiB"_s, results.median(u"peakKiB"_s) / 1024},
                         {u"stopped"_s, results.stopped()}};
        // Only the flood's row carries the ratio, and it is the highest of all pairs, not the
        // quotient of the medians shown in the two rows.
        if (&results == &large)
            row.insert(u"ratio"_s, pairs.maximum(u"ratio"_s));
        report.addRow(row);
    }
    report.addGoal(u"after a Refresh that follows the flood, resident memory at most 1.5x that "
                   u"of as many usual rows (worst pair)"_s,
                   pairs.worst(u"ratio"_s), 1.5, u"x"_s, 2);
}

// Runs three cases: both buffers back to back, then the stock buffer at a steady pace, which shows
// whether drops come from the burst or from the datagrams themselves.
void randomDatagrams(Report &report, int trials)
{
    // With an average size of 65,507 / 2, about 32,750 bytes, this makes some 327.5 million bytes,
    // the 312 MiB in the title. That figure is fixed text, so a new count needs a new one there.
    constexpr int Count = 10000;
    report.addTable(
        u"%1 datagrams of random bytes and random sizes up to 65,507 (about 312 "
        u"MiB); %2 trials. Through: from the last one sent to the first end of a "
        u"run after which nothing more is raised, with the caption current."_s.arg(Count)
            .arg(trials),
        {{u"case"_s, u"buffer, pace"_s},
         {u"kernelDrops"_s, u"dropped by system (median)"_s},
         {u"raised"_s, u"raised (median)"_s},
         {u"medianMs"_s, u"through, median ms"_s, 1},
         {u"maxMs"_s, u"worst ms"_s, 1},
         {u"stopped"_s, u"stopped"_s}});
    // About a gigabit: 3,800 datagrams of 32 KiB on average a second.
    const QList<std::tuple<QString, int, int>> cases {
        {u"stock, back to back"_s, Bench::StockRequest, 0},
        {u"4 MiB, back to back"_s, 0, 0},
        {u"stock, 3,800 a second"_s, Bench::StockRequest, 3800}};
    // A rate of 0 means back to back, and a buffer of 0 the scanner's own request.
    for (const auto &[name, buffer, rate] : cases) {
        Bench::Trials results;
        for (int trial = 0; trial < trials; ++trial) {
            results.add(Bench::runTrial(Bench::trialProgram(),
                                        {u"--receiver"_s, u"scanner"_s, u"--buffer"_s,
                                         QString::number(buffer), u"--random"_s, u"--count"_s,
                                         QString::number(Count), u"--rate"_s, QString::number(rate),
                                         u"--limit-s"_s, u"150"_s}),
                        report);
        }
        report.addRow({{u"case"_s, name},
                       {u"kernelDrops"_s, results.median(u"kernelDrops"_s)},
                       {u"raised"_s, results.median(u"raised"_s)},
                       {u"medianMs"_s, results.median(u"throughMs"_s)},
                       {u"maxMs"_s, results.maximum(u"throughMs"_s)},
                       {u"stopped"_s, results.stopped()}});
        // Counted from the last datagram sent, so the pace does not use up the limit: at 3,800 a
        // second the sending alone takes about 2.6 s, more than the 2 s allowed here.
        report.addGoal(u"%1 random datagrams, %2: through in under 2 s from the last one sent "
                       u"(worst trial)"_s.arg(Count)
                           .arg(name),
                       results.worst(u"throughMs"_s), 2000, u" ms"_s, 0);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Bench::Benchmark benchmark {
        u"flood"_s, u"Flood: answers that keep coming, and random datagrams"_s, 5};
    // The sections run one after another with the same number of trials, so a flood from one does
    // not disturb the times taken in the next.
    return Bench::run(app, benchmark, [](Report &report, int trials) {
        refreshDuringFlood(report, trials);
        closeDuringFlood(report, trials);
        memoryAfterRefresh(report, trials);
        floodWhileStalled(report, trials);
        floodWhileRunning(report, trials);
        randomDatagrams(report, trials);
    });
}
