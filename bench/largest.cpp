// vantrel-bench-largest: a burst of 32,767 answers of the largest size a datagram carries
// (65,507 bytes), with the stock buffer and with 4 MiB: what the scanner and a bare loop take
// in, the scanner's peak memory against the same burst of usual answers, and the time the
// window thread spends on each answer.

#include "harness.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

constexpr int Count = 32767;
constexpr int Largest = 65507;

struct Case
{
    QString receiver;
    int size = 0; // 0: the usual answers
};

// The order counts: the goals read results[1] as the largest answers and results[2] as the usual
// ones, by position. A case inserted before them would move the goals to other figures without any
// error, while one added at the end only adds a row.
const std::array Cases {Case {u"bare"_s, Largest}, Case {u"scanner"_s, Largest},
                        Case {u"scanner"_s, 0}};

// A trial passes when it reports raised and placed has the same value: 30,000 raised and 29,999
// placed fails, as does a result that lacks one of the two. An empty list fails too, where all_of
// alone would give true.
bool everyTakenPlaced(const Bench::Trials &trials)
{
    const QList<QJsonObject> &results = trials.results();
    return !results.isEmpty() && std::all_of(results.cbegin(), results.cend(), [](const auto &r) {
        return r.contains(u"raised"_s) && r.value(u"raised"_s) == r.value(u"placed"_s);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Bench::Benchmark benchmark {u"largest"_s,
                                      u"Largest answers: 32,767 answers of 65,507 bytes"_s, 5};
    return Bench::run(app, benchmark, [](Report &report, int trials) {
        report.addTable(
            u"%1 trials of each case, the cases in turn, each in a process of its own. Taken: "
            u"datagrams raised (scanner) or taken (bare loop). Peak: VmHWM at the end. Per "
            u"answer: the time between the ends of two handlings of DatagramArrived in one run "
            u"(no event of the event loop between them), median of a trial; the median and the "
            u"worst of the trials. CPU: the window thread's CPU time over the trial by datagram "
            u"raised, painting included."_s.arg(trials),
            {{u"buffer"_s, u"buffer"_s},
             {u"receiver"_s, u"receiver"_s},
             {u"size"_s, u"answer bytes"_s},
             {u"sent"_s, u"sent"_s},
             {u"taken"_s, u"taken (median)"_s},
             {u"takenWorst"_s, u"taken (worst)"_s},
             {u"placedAll"_s, u"all taken placed"_s},
             {u"elapsedMs"_s, u"ms to last"_s, 1},
             {u"peakMiB"_s, u"peak MiB (worst)"_s, 1},
             {u"handlingUs"_s, u"per answer us"_s, 1},
             {u"handlingWorstUs"_s, u"worst trial us"_s, 1},
             {u"cpuUs"_s, u"CPU us/answer"_s, 1},
             {u"stopped"_s, u"stopped"_s}});

        // Each buffer gets results of its own, so the peak after usual answers that a goal
        // compares with was measured with the same buffer.
        for (const auto &[buffer, request] :
             {std::pair {u"stock"_s, Bench::StockRequest}, std::pair {u"4 MiB"_s, 0}}) {
            std::array<Bench::Trials, Cases.size()> results;
            for (int trial = 0; trial < trials; ++trial) {
                // With the cases inside the trial loop, a slow change in the machine's load
                // spreads over them instead of falling on one. The default 5 trials make 15
                // processes for each buffer, 30 in all.
                for (size_t i = 0; i < Cases.size(); ++i) {
                    results[i].add(Bench::runTrial(Bench::trialProgram(),
                                                   {u"--receiver"_s, Cases[i].receiver,
                                                    u"--count"_s, QString::number(Count),
                                                    u"--size"_s, QString::number(Cases[i].size),
                                                    u"--buffer"_s, QString::number(request)}),
                                   report);
                }
            }
            for (size_t i = 0; i < Cases.size(); ++i) {
                const Bench::Trials &r = results[i];
                const bool scanner = Cases[i].receiver == u"scanner"_s;
                // Which end is the worst depends on the figure: the fewest datagrams taken, but
                // the highest peak. A size of 0 is shown as 110-116, the length of the usual
                // answers.
                QJsonObject row {
                    {u"buffer"_s, buffer},
                    {u"receiver"_s, scanner ? u"scanner"_s : u"bare loop"_s},
                    {u"size"_s, Cases[i].size > 0 ? QString::number(Cases[i].size) : u"110-116"_s},
                    {u"sent"_s, r.maximum(u"sent"_s)},
                    {u"taken"_s, r.median(u"raised"_s)},
                    {u"takenWorst"_s, r.minimum(u"raised"_s)},
                    {u"elapsedMs"_s, r.median(u"elapsedMs"_s)},
                    {u"peakMiB"_s, r.maximum(u"peakKiB"_s) / 1024},
                    {u"stopped"_s, r.stopped()},
                };
                // The bare loop fills no table and has no window, so its row goes without these
                // columns.
                if (scanner) {
                    row.insert(u"placedAll"_s, everyTakenPlaced(r));
                    row.insert(u"handlingUs"_s, r.median(u"handlingMedianUs"_s));
                    // The worst of the trials' medians, not the slowest single answer: medians of
                    // 40, 42 and 55 us give 42 in the column before and 55 here.
                    row.insert(u"handlingWorstUs"_s, r.maximum(u"handlingMedianUs"_s));
                    row.insert(u"cpuUs"_s, r.median(u"cpuPerRaisedUs"_s));
                }
                report.addRow(row);
            }

            const Bench::Trials &large = results[1];
            // The baseline is the median trial, while the largest answers are judged by their
            // worst. With a usual peak of 60 MiB the bound is 120, and one trial at 121 misses the
            // goal.
            const double usualPeakMiB = results[2].median(u"peakKiB"_s) / 1024;
            const QString name = u"%1 buffer: "_s.arg(buffer);
            // A dash from stopped() means that no trial stopped. With other text the goal fails
            // outright and shows that text, whatever peaks were reached.
            report.addGoal(
                name
                    + u"scanner's peak at most 2x its peak after %1 usual answers "
                      u"(%2 MiB; worst trial)"_s.arg(Count)
                          .arg(usualPeakMiB, 0, 'f', 1),
                large.stopped() == u"-"_s
                    ? atMost(large.maximum(u"peakKiB"_s) / 1024, 2 * usualPeakMiB, u" MiB"_s)
                    : holds(false, u"trials stopped: "_s + large.stopped()));
            report.addGoal(name
                               + u"each answer of %1 bytes handled in at most 100 us (median; "
                                 u"worst trial)"_s.arg(Largest),
                           large.worstAtMost(u"handlingMedianUs"_s, 100, u" us"_s));
            // Covers the scanner's largest answers only; for the usual ones the same check appears
            // in the row but decides no goal.
            const bool placed = everyTakenPlaced(large);
            report.addGoal(name + u"every answer taken in is placed (every trial)"_s,
                           holds(placed,
                                 placed ? u"rows placed = datagrams raised"_s
                                        : u"fewer rows placed than datagrams raised"_s));
        }
        report.addNote(u"The time per answer leaves out what the window does between runs, "
                       u"painting above all; the CPU time per answer includes it."_s);
    });
}
