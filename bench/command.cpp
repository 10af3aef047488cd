// vantrel-bench-command: the command vantrel-scan against a bare recvmmsg loop, in a burst of
// 32,767 usual answers, with the receive buffer a stock desktop grants and with the 4 MiB it
// asks for; and its start-up, from the process start to the request on the wire.

#include "harness.h"

#include <QCoreApplication>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Goes to each trial as --count and into the texts of the table and the goals, so what is printed
// stays in step with what was asked for.
constexpr int Count = 32767;

// One case of the burst. Both receivers are run with the same request, so the bare loop is the
// yardstick for the command under that very buffer.
struct Buffer
{
    QString name;
    int request = 0; // for the trial's --buffer; 0: the command's own
    double timeRatio = 1; // the goal for the command's time against the bare loop's
};

// Condenses all trials of one receiver into a table row, under the keys that main's addTable names
// as columns. Worst figures are taken field by field, so placedWorst and lostWorst may stem from
// different trials. The ratio divides this receiver's median by the bare loop's: 50 ms against 40
// ms gives 1.25. A bare median of 0 gives a ratio of 0 instead of a division by zero.
QJsonObject row(const Buffer &buffer, const QString &receiver, const Bench::Trials &trials,
                double bareMedianMs)
{
    return {
        {u"buffer"_s, buffer.name},
        {u"receiver"_s, receiver},
        {u"sent"_s, trials.maximum(u"sent"_s)},
        {u"placedWorst"_s, trials.minimum(u"placed"_s)},
        {u"lostWorst"_s, trials.maximum(u"lost"_s)},
        {u"lostTotal"_s, trials.total(u"lost"_s)},
        {u"kernelDrops"_s, trials.total(u"kernelDrops"_s)},
        {u"medianMs"_s, trials.median(u"elapsedMs"_s)},
        {u"maxMs"_s, trials.maximum(u"elapsedMs"_s)},
        {u"ratio"_s, bareMedianMs > 0 ? trials.median(u"elapsedMs"_s) / bareMedianMs : 0},
        {u"exitedMs"_s, trials.median(u"exitedMs"_s)},
        {u"peakKiB"_s, trials.maximum(u"commandPeakKiB"_s)},
    };
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Bench::Benchmark benchmark {
        u"command"_s, u"vantrel-scan: a burst against a bare loop, and its start-up"_s, 5};
    return Bench::run(app, benchmark, [](Report &report, int trials) {
        report.setInfo(u"answerBytes"_s, u"110 to 116 (the simulator's usual answers)"_s);
        report.addTable(
            u"A burst of %1 answers. Time from the request on the wire to the last row "
            u"printed (vantrel-scan, --count %1 --format tsv) or the last datagram taken "
            u"(bare loop); exited: to the command's end. %2 trials of each case, the "
            u"receivers in turn. Lost: sent minus rows."_s.arg(Count)
                .arg(trials),
            {{u"buffer"_s, u"buffer"_s},
             {u"receiver"_s, u"receiver"_s},
             {u"sent"_s, u"sent"_s},
             {u"placedWorst"_s, u"rows (worst)"_s},
             {u"lostWorst"_s, u"lost (worst)"_s},
             {u"lostTotal"_s, u"lost (all)"_s},
             {u"kernelDrops"_s, u"dropped by system"_s},
             {u"medianMs"_s, u"median ms"_s, 1},
             {u"maxMs"_s, u"max ms"_s, 1},
             {u"ratio"_s, u"x bare"_s, 2},
             {u"exitedMs"_s, u"exited ms"_s, 1},
             {u"peakKiB"_s, u"peak KiB"_s}});

        // The stock case allows the command 1.2 times the bare loop's median, the 4 MiB case
        // twice. The request also picks the loss goal further down, so a further case with another
        // request would be held to losing none.
        const QList<Buffer> buffers {
            {u"stock"_s, Bench::StockRequest, 1.2},
            {u"4 MiB"_s, 0, 2},
        };
        // Declared outside the loop because start-up is judged over both buffers together: with 5
        // trials a case it is handed 2 x 5 = 10 results.
        Bench::Trials startup;
        for (const Buffer &buffer : buffers) {
            Bench::Trials bare;
            Bench::Trials command;
            const QStringList common {u"--count"_s, QString::number(Count), u"--buffer"_s,
                                      QString::number(buffer.request)};
            // The receivers alternate within each trial, so a slow drift of the machine's load
            // falls on both alike and hardly moves their ratio.
            for (int trial = 0; trial < trials; ++trial) {
                bare.add(Bench::runTrial(Bench::trialProgram(),
                                         QStringList {u"--receiver"_s, u"bare"_s} + common),
                         report);
                // Kept in a variable because the same run feeds two collections: the burst figures
                // of this buffer and the start-up figures of the whole benchmark.
                const QJsonObject result = Bench::runTrial(
                    Bench::trialProgram(), QStringList {u"--receiver"_s, u"command"_s} + common);
                command.add(result, report);
                startup.add(result, report);
            }
            // Needed before either row is built. The bare loop's own row gets it too and so shows
            // a ratio of 1, unless the median is 0.
            const double bareMedian = bare.median(u"elapsedMs"_s);
            report.addRow(row(buffer, u"bare loop"_s, bare, bareMedian));
            report.addRow(row(buffer, u"vantrel-scan"_s, command, bareMedian));

            const QString name = u"%1 answers, %2 buffer: "_s.arg(Count).arg(buffer.name);
            // With the stock buffer even the bare loop may lose answers, so the command is
            // measured against the bare loop's total over all trials: if that lost 900, the
            // command may lose up to 900. With the larger buffer the limit is 0, and the worst
            // single trial decides.
            if (buffer.request == Bench::StockRequest)
                report.addGoal(name
                                   + u"vantrel-scan loses no more than the bare loop (all "
                                     u"trials; bare lost %1)"_s.arg(bare.total(u"lost"_s)),
                               command.total(u"lost"_s), bare.total(u"lost"_s), {}, 0);
            else
                report.addGoal(name + u"vantrel-scan loses none (worst trial)"_s,
                               command.maximum(u"lost"_s), 0, {}, 0);
            // The limit uses the unrounded median; only the text rounds it to one decimal. A bare
            // median of 40 ms gives a limit of 48 ms for the stock case and 80 ms for the other.
            report.addGoal(name
                               + u"vantrel-scan's median time at most %1x the bare loop's "
                                 u"(%2 ms)"_s.arg(buffer.timeRatio)
                                     .arg(bareMedian, 0, 'f', 1),
                           command.median(u"elapsedMs"_s), buffer.timeRatio * bareMedian, u" ms"_s);
        }

        report.addTable(u"Start-up: from the process start to the request on the wire "
                        u"(seen leaving scan0), over every trial above."_s,
                        {{u"what"_s, u"what"_s},
                         {u"medianMs"_s, u"median ms"_s, 1},
                         {u"maxMs"_s, u"max ms"_s, 1}});
        report.addRow({{u"what"_s, u"vantrel-scan to its request"_s},
                       {u"medianMs"_s, startup.median(u"startupMs"_s)},
                       {u"maxMs"_s, startup.maximum(u"startupMs"_s)}});
        report.addGoal(u"vantrel-scan's request is on the wire within 100 ms of its start "
                       u"(median)"_s,
                       startup.median(u"startupMs"_s), 100, u" ms"_s);
        report.addNote(u"Stock: the command's request for a receive buffer is capped at "
                       u"212,992 bytes, the stock net.core.rmem_max, by a preloaded library "
                       u"(the kernel then grants 425,984), as on a stock desktop; the bare "
                       u"loop asks for the same. 4 MiB: the command's own request, granted in "
                       u"full here."_s);
    });
}
