// vantrel-bench-burst: bursts of 1,000, 10,000 and 32,767 usual answers taken in by the scanner
// and by a bare recvmmsg loop, each with one socket and with a group of sockets sharing the port,
// with the receive buffer a stock desktop grants and with the scanner's own 4 MiB request, and by
// the scanner built with its portable endpoint, whose trial program VANTREL_PORTABLE_TRIAL names.
// Then the same burst of 32,767 answers at the largest size a datagram carries (65,507 bytes): what
// each receiver takes in, and the scanner's peak memory and time per answer against its burst of
// usual answers above. The command vantrel-scan takes the bursts of usual answers too, and its
// start-up to the request on the wire is measured on the way.

#include "harness.h"

#include <QCoreApplication>
#include <QtNumeric>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int LargestCount = 32767;
constexpr int Largest = 65507;
// A receiver's sockets: as many as the scanner's group had in the same trial.
constexpr int AsScannersGroup = -1;

struct Buffer
{
    QString name;
    int request = 0; // 0: the scanner's own
    int granted = 0; // what the trials must be granted; 0: whatever the system gives
    double timeRatio = 1; // the goal for the scanner's time against the bare loop's
};

const QList<Buffer> Buffers {
    {u"stock"_s, Bench::StockRequest, Bench::StockGranted, 1.2},
    {u"4 MiB"_s, 0, 0, 2},
};

// One receiver of a burst: the first is the bare loop over one socket, the limit no reader of one
// socket can beat, that the others are held against; the second the scanner with its group, that
// the goals are about; the fifth the command vantrel-scan, which has goals of its own. More
// follow; their rows carry no goals.
struct Receiver
{
    QString name;
    QString program;
    QString kind; // the trial's --receiver
    int sockets = 0; // the trial's --sockets; 0: the receiver's own; or AsScannersGroup
};

QList<Receiver> receivers(Report &report)
{
    QList<Receiver> all {
        {u"bare loop, one socket"_s, Bench::trialProgram(), u"bare"_s, 1},
        {u"scanner"_s, Bench::trialProgram(), u"scanner"_s, 0},
        {u"bare loop, group"_s, Bench::trialProgram(), u"bare"_s, AsScannersGroup},
        {u"scanner, one socket"_s, Bench::trialProgram(), u"scanner"_s, 1},
        {u"vantrel-scan"_s, Bench::trialProgram(), u"command"_s, 0},
    };
    const QString portable = qEnvironmentVariable("VANTREL_PORTABLE_TRIAL");
    if (portable.isEmpty())
        report.addError(u"VANTREL_PORTABLE_TRIAL names no trial program built with the portable "
                        u"endpoint (bench/run builds one)"_s);
    else
        all.append({u"scanner (portable endpoint)"_s, portable, u"scanner"_s});
    return all;
}

// The trials of one case, the receivers in turn, each trial in a process of its own.
std::vector<Bench::Trials> runCase(const QList<Receiver> &receivers, const Buffer &buffer,
                                   const QStringList &arguments, int trials, Report &report)
{
    std::vector<Bench::Trials> results(size_t(receivers.size()));
    for (int trial = 0; trial < trials; ++trial) {
        int scannersGroup = 0;
        for (size_t i = 0; i < results.size(); ++i) {
            const Receiver &receiver = receivers[qsizetype(i)];
            const int sockets
                = receiver.sockets == AsScannersGroup ? scannersGroup : receiver.sockets;
            const QJsonObject result
                = Bench::runTrial(receiver.program,
                                  QStringList {u"--receiver"_s, receiver.kind, u"--buffer"_s,
                                               QString::number(buffer.request), u"--sockets"_s,
                                               QString::number(sockets)}
                                      + arguments);
            if (receiver.kind == u"scanner"_s && receiver.sockets == 0 && scannersGroup == 0)
                scannersGroup = result.value(u"sockets"_s).toInt();
            // Each socket is granted the stock buffer.
            const int granted = result.value(u"bufferGranted"_s).toInt();
            const int stock = buffer.granted * result.value(u"sockets"_s).toInt();
            if (buffer.granted > 0 && !result.contains(u"error"_s) && granted != stock)
                report.addError(u"%1 was granted %2 bytes, not the stock %3"_s.arg(
                    receiver.name, QString::number(granted), QString::number(stock)));
            results[i].add(result, report);
        }
    }
    return results;
}

QJsonObject burstRow(const Buffer &buffer, int count, const Receiver &receiver,
                     const Bench::Trials &trials, double bareMedianMs)
{
    QJsonObject row {
        {u"buffer"_s, buffer.name},
        {u"granted"_s, trials.maximum(u"bufferGranted"_s)},
        {u"count"_s, count},
        {u"receiver"_s, receiver.name},
        {u"sockets"_s, trials.maximum(u"sockets"_s)},
        {u"sent"_s, trials.maximum(u"sent"_s)},
        {u"placedWorst"_s, trials.minimum(u"placed"_s)},
        {u"lostWorst"_s, trials.maximum(u"lost"_s)},
        {u"lostTotal"_s, trials.total(u"lost"_s)},
        {u"kernelDrops"_s, trials.total(u"kernelDrops"_s)},
        {u"medianMs"_s, trials.median(u"elapsedMs"_s)},
        {u"maxMs"_s, trials.maximum(u"elapsedMs"_s)},
        {u"ratio"_s, bareMedianMs > 0 ? trials.median(u"elapsedMs"_s) / bareMedianMs : 0},
        {u"peakKiB"_s, trials.maximum(u"peakKiB"_s)},
    };
    if (receiver.kind == u"scanner"_s)
        row.insert(u"outOfOrder"_s, trials.total(u"outOfOrder"_s));
    return row;
}

// The most that one trial of `receiver` lost beyond the same trial of `baseline`; NaN where
// trials are missing.
double mostLostBeyond(const Bench::Trials &receiver, const Bench::Trials &baseline)
{
    const QList<double> lost = receiver.values(u"lost"_s);
    const QList<double> baselineLost = baseline.values(u"lost"_s);
    if (lost.isEmpty() || lost.size() != baselineLost.size())
        return qQNaN();
    double most = -qInf();
    for (qsizetype i = 0; i < lost.size(); ++i)
        most = std::max(most, lost[i] - baselineLost[i]);
    return most;
}

// The goals of one receiver, the scanner or the command, in one case; the order of the rows is
// the scanner's trial's to tell.
void addBurstGoals(Report &report, const Buffer &buffer, int count, const Bench::Trials &bare,
                   const QString &receiver, const Bench::Trials &trials)
{
    const QString name = u"%1 answers, %2 buffer: %3 "_s.arg(count).arg(buffer.name, receiver);
    if (buffer.granted > 0) {
        report.addGoal(name
                           + u"loses no more than the bare loop over one socket (most beyond it "
                             u"in a trial)"_s,
                       mostLostBeyond(trials, bare), 0, {}, 0);
    }
    if (receiver == u"scanner"_s)
        report.addGoal(name + u"rows out of the order sent (trials)"_s,
                       trials.total(u"outOfOrder"_s), 0, {}, 0);
    if (buffer.granted == 0 || count <= 10000)
        report.addGoal(name + u"loses none (worst trial)"_s, trials.maximum(u"lost"_s), 0, {}, 0);
    report.addGoal(name + u"median time at most %1x the bare loop's"_s.arg(buffer.timeRatio),
                   trials.median(u"elapsedMs"_s), buffer.timeRatio * bare.median(u"elapsedMs"_s),
                   u" ms"_s);
}

QJsonObject largestRow(const Buffer &buffer, const QString &receiver, const QString &size,
                       const Bench::Trials &trials)
{
    QJsonObject row {
        {u"buffer"_s, buffer.name},
        {u"receiver"_s, receiver},
        {u"size"_s, size},
        {u"sent"_s, trials.maximum(u"sent"_s)},
        {u"taken"_s, trials.median(u"raised"_s)},
        {u"takenWorst"_s, trials.minimum(u"raised"_s)},
        {u"elapsedMs"_s, trials.median(u"elapsedMs"_s)},
        {u"peakMiB"_s, trials.maximum(u"peakKiB"_s) / 1024},
        {u"stopped"_s, trials.stopped()},
    };
    if (receiver != u"bare loop"_s) {
        row.insert(u"handlingUs"_s, trials.median(u"handlingMedianUs"_s));
        row.insert(u"handlingWorstUs"_s, trials.maximum(u"handlingMedianUs"_s));
        row.insert(u"cpuUs"_s, trials.median(u"cpuPerRaisedUs"_s));
    }
    return row;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Bench::Benchmark benchmark {
        u"burst"_s, u"Burst: answers taken in, scanner against a bare loop, usual and largest"_s,
        5};
    return Bench::run(app, benchmark, [](Report &report, int trials) {
        const QList<Receiver> all = receivers(report);
        report.setInfo(u"answerBytes"_s, u"110 to 116 (the simulator's usual answers)"_s);
        report.addTable(
            u"Time from the request to the last row placed (scanner) or the last datagram "
            u"taken (bare loop); %1 trials of each case, the receivers in turn. Lost: sent "
            u"minus rows placed."_s.arg(trials),
            {{u"buffer"_s, u"buffer"_s},
             {u"granted"_s, u"granted"_s},
             {u"count"_s, u"answers"_s},
             {u"receiver"_s, u"receiver"_s},
             {u"sockets"_s, u"sockets"_s},
             {u"sent"_s, u"sent"_s},
             {u"placedWorst"_s, u"placed (worst)"_s},
             {u"lostWorst"_s, u"lost (worst)"_s},
             {u"lostTotal"_s, u"lost (all)"_s},
             {u"kernelDrops"_s, u"dropped by system"_s},
             {u"medianMs"_s, u"median ms"_s, 1},
             {u"maxMs"_s, u"max ms"_s, 1},
             {u"ratio"_s, u"x bare"_s, 2},
             {u"peakKiB"_s, u"peak KiB"_s},
             {u"outOfOrder"_s, u"out of order"_s}});
        // The scanner's trials of the largest usual burst, for each buffer: the reference of
        // the largest answers.
        std::vector<Bench::Trials> usual;
        Bench::Trials commandStartup;
        for (const Buffer &buffer : Buffers) {
            for (const int count : {1000, 10000, LargestCount}) {
                const std::vector<Bench::Trials> results
                    = runCase(all, buffer, {u"--count"_s, QString::number(count)}, trials, report);
                const double bareMedian = results[0].median(u"elapsedMs"_s);
                for (size_t i = 0; i < results.size(); ++i)
                    report.addRow(
                        burstRow(buffer, count, all[qsizetype(i)], results[i], bareMedian));
                addBurstGoals(report, buffer, count, results[0], u"scanner"_s, results[1]);
                addBurstGoals(report, buffer, count, results[0], u"vantrel-scan"_s, results[4]);
                // Its failed trials are the case's errors already.
                for (const QJsonObject &trial : results[4].results()) {
                    if (!trial.contains(u"error"_s))
                        commandStartup.add(trial, report);
                }
                if (count == LargestCount)
                    usual.push_back(results[1]);
            }
        }
        report.addNote(u"Stock: the trials ask for 212,992 bytes for each socket, the cap of a "
                       u"stock desktop's net.core.rmem_max, and each socket is granted 425,984 "
                       u"as the scanner's are there. 4 MiB: the scanner's own request, granted "
                       u"in full here (the kernel doubles it). Granted: over all sockets. Out of "
                       u"order: trials whose rows do not hold the answers in the order the "
                       u"simulator sent them. Only the scanner with its group and vantrel-scan "
                       u"carry goals. vantrel-scan runs with --count and --format tsv; its "
                       u"request is capped at the stock size by a preloaded library "
                       u"(bench/receivebuffer.c), since net.core.rmem_max is the same in every "
                       u"network namespace; its time is to the last line it printed, its peak "
                       u"its own."_s);

        report.addTable(u"vantrel-scan's start-up: from its process start to its request seen "
                        u"leaving the scanner's adapter, over its trials above."_s,
                        {{u"trials"_s, u"trials"_s},
                         {u"medianMs"_s, u"median ms"_s, 1},
                         {u"maxMs"_s, u"max ms"_s, 1}});
        report.addRow({{u"trials"_s, double(commandStartup.results().size())},
                       {u"medianMs"_s, commandStartup.median(u"startupMs"_s)},
                       {u"maxMs"_s, commandStartup.maximum(u"startupMs"_s)}});
        report.addGoal(u"vantrel-scan's request on the wire within 100 ms of its start (median)"_s,
                       commandStartup.median(u"startupMs"_s), 100, u" ms"_s);

        report.addTable(
            u"%1 answers of %2 bytes, %3 trials of each case, the receivers in turn; the usual "
            u"answers' row is the scanner's burst above. Taken: datagrams raised (scanner) or "
            u"taken (bare loop). Peak: VmHWM at the end. Per answer: the time between the ends "
            u"of two handlings of DatagramArrived in one run (no event of the event loop "
            u"between them), median of a trial; the median and the worst of the trials. CPU: "
            u"the window thread's CPU time over the trial by datagram raised, painting "
            u"included."_s.arg(LargestCount)
                .arg(Largest)
                .arg(trials),
            {{u"buffer"_s, u"buffer"_s},
             {u"receiver"_s, u"receiver"_s},
             {u"size"_s, u"answer bytes"_s},
             {u"sent"_s, u"sent"_s},
             {u"taken"_s, u"taken (median)"_s},
             {u"takenWorst"_s, u"taken (worst)"_s},
             {u"elapsedMs"_s, u"ms to last"_s, 1},
             {u"peakMiB"_s, u"peak MiB (worst)"_s, 1},
             {u"handlingUs"_s, u"per answer us"_s, 1},
             {u"handlingWorstUs"_s, u"worst trial us"_s, 1},
             {u"cpuUs"_s, u"CPU us/answer"_s, 1},
             {u"stopped"_s, u"stopped"_s}});
        for (qsizetype b = 0; b < Buffers.size(); ++b) {
            const Buffer &buffer = Buffers[b];
            const std::vector<Bench::Trials> results
                = runCase(all.mid(0, 2), buffer,
                          {u"--count"_s, QString::number(LargestCount), u"--size"_s,
                           QString::number(Largest)},
                          trials, report);
            const QString largest = QString::number(Largest);
            report.addRow(largestRow(buffer, u"bare loop"_s, largest, results[0]));
            report.addRow(largestRow(buffer, u"scanner"_s, largest, results[1]));
            const Bench::Trials &reference = usual[size_t(b)];
            report.addRow(largestRow(buffer, u"scanner"_s, u"110-116"_s, reference));

            const QString name = u"%1 buffer, %2-byte answers: "_s.arg(buffer.name).arg(Largest);
            const double usualPeakMiB = reference.median(u"peakKiB"_s) / 1024;
            // A trial that stopped has no peak to hold against the goal.
            report.addGoal(name
                               + u"scanner's peak at most 2x its peak after %1 usual answers "
                                 u"(worst trial)"_s.arg(LargestCount),
                           results[1].stopped() == u"-"_s ? results[1].worst(u"peakKiB"_s) / 1024
                                                          : qQNaN(),
                           2 * usualPeakMiB, u" MiB"_s);
            report.addGoal(name + u"each answer handled in at most 100 us (median; worst trial)"_s,
                           results[1].worst(u"handlingMedianUs"_s), 100, u" us"_s);
        }
        report.addNote(u"The time per answer leaves out what the window does between runs, "
                       u"painting above all; the CPU time per answer includes it."_s);
    });
}
