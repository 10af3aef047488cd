// vantrel-bench-responsiveness: a click on Refresh posted in the middle of a burst of 32,767
// answers, and how long until its Rescan has run.

#include "harness.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

// The lambda fills the report in order: the table, one row a trial, two summary rows, then the
// goals judged on the same latencies.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Bench::Benchmark benchmark {u"responsiveness"_s,
                                      u"Responsiveness: Refresh clicked during a burst"_s, 10};
    return Bench::run(app, benchmark, [](Report &report, int trials) {
        constexpr int Count = 32767;
        // Integer division: 32767 / 2 is 16383, so the click falls halfway through the burst.
        constexpr int ClickAfter = Count / 2;
        report.addTable(
            u"A mouse press and release posted to Refresh from the handling of datagram %1 of "
            u"%2 (the scanner's 4 MiB buffer), then the time until its Rescan has set Text2 "
            u"(cleared just before the click)."_s.arg(ClickAfter)
                .arg(Count),
            {{u"trial"_s, u"trial"_s},
             {u"rowsAtClick"_s, u"rows at click"_s},
             {u"pressMs"_s, u"to press ms"_s, 2},
             {u"releaseMs"_s, u"to release ms"_s, 2},
             {u"emptyingMs"_s, u"to emptying ms"_s, 2},
             {u"latencyMs"_s, u"click to Rescan done ms"_s, 2}});

        Bench::Trials results;
        for (int trial = 1; trial <= trials; ++trial) {
            const QJsonObject result = Bench::runTrial(Bench::trialProgram(),
                                                       {u"--receiver"_s, u"scanner"_s, u"--count"_s,
                                                        QString::number(Count), u"--click-after"_s,
                                                        QString::number(ClickAfter)});
            // A failed trial is handed over too, with the report, but gets no row of its own
            // below.
            results.add(result, report);
            if (!result.contains(u"error"_s)) {
                // A figure the trial did not deliver leaves its key out of the row, and the table
                // prints a dash for it.
                report.addRow({{u"trial"_s, trial},
                               {u"rowsAtClick"_s, result.value(u"rowsAtClick"_s)},
                               {u"pressMs"_s, result.value(u"clickToPressMs"_s)},
                               {u"releaseMs"_s, result.value(u"clickToReleaseMs"_s)},
                               {u"emptyingMs"_s, result.value(u"clickToEmptyingMs"_s)},
                               {u"latencyMs"_s, result.value(u"clickLatencyMs"_s)}});
            }
        }
        const double median = results.median(u"clickLatencyMs"_s);
        const double worst = results.maximum(u"clickLatencyMs"_s);
        // The summary rows put text in the trial column and fill the latency alone; the other
        // columns print as dashes.
        report.addRow({{u"trial"_s, u"median"_s}, {u"latencyMs"_s, median}});
        report.addRow({{u"trial"_s, u"worst"_s}, {u"latencyMs"_s, worst}});
        // The limit itself still meets the goal: 16.00 passes, 16.01 misses.
        report.addGoal(u"click to Rescan done at most 16 ms (median)"_s, median, 16, u" ms"_s, 2);
        // Judged on worst(), while the table row above shows maximum(): two separate calls, so a
        // change to one does not carry over to the other.
        report.addGoal(u"click to Rescan done at most 33 ms (worst trial)"_s,
                       results.worst(u"clickLatencyMs"_s), 33, u" ms"_s, 2);
    });
}
