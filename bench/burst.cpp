// vantrel-bench-burst: bursts of 1,000, 10,000 and 32,767 usual answers taken in by the scanner
// and by a bare recvmmsg loop, each with one socket and with a group of sockets sharing the port,
// with the receive buffer a stock desktop grants and with the scanner's own 4 MiB request; and
// by the scanner built with its portable endpoint, whose trial program VANTREL_PORTABLE_TRIAL
// names.

#include "harness.h"

#include <QCoreApplication>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A receiver's sockets: as many as the scanner's group had in the same trial.
constexpr int AsScannersGroup = -1;

struct Buffer
{
    QString name;
    int request = 0; // 0: the scanner's own
    int granted = 0; // what the trials must be granted; 0: whatever the system gives
    double timeRatio = 1; // the goal for the scanner's time against the bare loop's
};

struct Receiver
{
    QString name;
    QString program;
    QString kind; // the trial's --receiver
    int sockets = 0; // the trial's --sockets; 0: the receiver's own; or AsScannersGroup
};

QJsonObject row(const Buffer &buffer, int count, const Receiver &receiver,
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
    if (receiver.kind == u"scanner"_s) {
        row.insert(u"shown"_s, trials.all(u"captionCurrent"_s) && trials.all(u"text1Current"_s));
        row.insert(u"inOrder"_s, trials.all(u"inOrder"_s));
    }
    return row;
}

// The trials of one case, the receivers in turn.
std::vector<Bench::Trials> runCase(const QList<Receiver> &receivers, const Buffer &buffer,
                                   int count, int trials, Report &report)
{
    std::vector<Bench::Trials> results(size_t(receivers.size()));
    const QStringList common {u"--count"_s, QString::number(count), u"--buffer"_s,
                              QString::number(buffer.request)};
    for (int trial = 0; trial < trials; ++trial) {
        int scannersGroup = 0;
        for (size_t i = 0; i < results.size(); ++i) {
            const Receiver &receiver = receivers[qsizetype(i)];
            const int sockets
                = receiver.sockets == AsScannersGroup ? scannersGroup : receiver.sockets;
            const QJsonObject result
                = Bench::runTrial(receiver.program,
                                  QStringList {u"--receiver"_s, receiver.kind, u"--sockets"_s,
                                               QString::number(sockets)}
                                      + common);
            if (receiver.kind == u"scanner"_s && receiver.sockets == 0 && scannersGroup == 0)
                scannersGroup = result.value(u"sockets"_s).toInt();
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

// Whether every trial of `receiver` lost no more than the same trial of `baseline`.
Verdict lostNoMoreInEveryTrial(const Bench::Trials &receiver, const Bench::Trials &baseline)
{
    const QList<double> lost = receiver.values(u"lost"_s);
    const QList<double> baselineLost = baseline.values(u"lost"_s);
    if (lost.isEmpty() || lost.size() != baselineLost.size())
        return holds(false, u"trials missing"_s);
    QStringList pairs;
    bool met = true;
    for (qsizetype i = 0; i < lost.size(); ++i) {
        met = met && lost[i] <= baselineLost[i];
        pairs.append(u"%1/%2"_s.arg(lost[i]).arg(baselineLost[i]));
    }
    return holds(met, u"lost/bare lost per trial: "_s + pairs.join(u", "_s));
}

// The goals hold for the scanner with its group; the bare loop over one socket is the limit
// that a single-socket reader cannot beat.
void addGoals(Report &report, const Buffer &buffer, int count, const Bench::Trials &bare,
              const Bench::Trials &scanner)
{
    const QString name = u"%1 answers, %2 buffer: "_s.arg(count).arg(buffer.name);
    if (buffer.granted > 0) {
        report.addGoal(name
                           + u"scanner loses no more than the bare loop over one socket, in "
                             u"every trial"_s,
                       lostNoMoreInEveryTrial(scanner, bare));
    }
    if (buffer.granted == 0 || count <= 10000)
        report.addGoal(name + u"scanner loses none (worst trial)"_s,
                       atMost(scanner.maximum(u"lost"_s), 0, {}, 0));
    report.addGoal(
        name + u"rows in the order the answers were sent, in every trial"_s,
        holds(scanner.all(u"inOrder"_s),
              scanner.all(u"inOrder"_s) ? u"in every trial"_s : u"not in every trial"_s));
    const double bareMedian = bare.median(u"elapsedMs"_s);
    report.addGoal(
        name
            + u"scanner's median time at most %1x the bare loop's (%2 ms)"_s.arg(buffer.timeRatio)
                  .arg(bareMedian, 0, 'f', 1),
        atMost(scanner.median(u"elapsedMs"_s), buffer.timeRatio * bareMedian, u" ms"_s));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Bench::Benchmark benchmark {u"burst"_s,
                                      u"Burst: answers taken in, scanner against a bare loop"_s, 5};
    return Bench::run(app, benchmark, [](Report &report, int trials) {
        // The bare loop over one socket first: the goals measure against it. The scanner with
        // its group second.
        QList<Receiver> receivers {
            {u"bare loop, one socket"_s, Bench::trialProgram(), u"bare"_s, 1},
            {u"scanner"_s, Bench::trialProgram(), u"scanner"_s, 0},
            {u"bare loop, group"_s, Bench::trialProgram(), u"bare"_s, AsScannersGroup},
            {u"scanner, one socket"_s, Bench::trialProgram(), u"scanner"_s, 1},
        };
        const QString portable = qEnvironmentVariable("VANTREL_PORTABLE_TRIAL");
        if (portable.isEmpty())
            report.addError(u"VANTREL_PORTABLE_TRIAL names no trial program built with the "
                            u"portable endpoint (bench/run builds one)"_s);
        else
            receivers.append({u"scanner (portable endpoint)"_s, portable, u"scanner"_s});

        report.setInfo(u"answerBytes"_s, u"110 to 116 (the simulator's usual answers)"_s);
        report.addTable(
            u"Time from the request to the last row placed (scanner) or the last datagram "
            u"taken (bare loop); %1 trials of each case, the receivers in turn. Lost: sent "
            u"minus rows placed. Shown: the caption and Text1 show the last answer after "
            u"every trial."_s.arg(trials),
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
             {u"shown"_s, u"shown"_s},
             {u"inOrder"_s, u"in order"_s}});

        const QList<Buffer> buffers {
            {u"stock"_s, Bench::StockRequest, Bench::StockGranted, 1.2},
            {u"4 MiB"_s, 0, 0, 2},
        };
        bool shown = true;
        for (const Buffer &buffer : buffers) {
            for (const int count : {1000, 10000, 32767}) {
                const std::vector<Bench::Trials> results
                    = runCase(receivers, buffer, count, trials, report);
                const double bareMedian = results[0].median(u"elapsedMs"_s);
                for (size_t i = 0; i < results.size(); ++i)
                    report.addRow(
                        row(buffer, count, receivers[qsizetype(i)], results[i], bareMedian));
                addGoals(report, buffer, count, results[0], results[1]);
                shown = shown && results[1].all(u"captionCurrent"_s)
                    && results[1].all(u"text1Current"_s);
            }
        }
        report.addGoal(u"after every burst the caption and Text1 show the last answer"_s,
                       holds(shown, shown ? u"in every trial"_s : u"not in every trial"_s));
        report.addNote(u"Stock: the trials ask for 212,992 bytes for each socket, the cap of a "
                       u"stock desktop's net.core.rmem_max, and each socket is granted 425,984 "
                       u"as the scanner's are there. 4 MiB: the scanner's own request, granted "
                       u"in full here (the kernel doubles it). Granted: over all sockets. Only "
                       u"the scanner with its group carries goals; in order: the rows hold the "
                       u"answers in the order the simulator sent them."_s);
    });
}
