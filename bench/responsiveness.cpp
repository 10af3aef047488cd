// vantrel-bench-responsiveness: a click on Refresh posted in the middle of a burst of 32767
// answers, and how long until its Rescan has run. Writes the figures as JSON to --output.

#include "benchfigures.h"
#include "benchoptions.h"
#include "benchreport.h"
#include "trialrunner.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const BenchOptions options = ParseBenchOptions(
        app, u"Responsiveness: a click during a burst."_s, u"responsiveness.json"_s, 5, u"Runs."_s);
    if (const QString error = TrialRunner::checkPrivateNetwork(); !error.isEmpty()) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    const int repeats = options.repeats;
    constexpr int Count = 32767;
    constexpr int ClickAfter = Count / 2;

    BenchReport report(u"responsiveness"_s, u"Responsiveness: Refresh clicked during a burst"_s);
    report.setInfo(u"answers"_s, Count);
    report.setInfo(u"clickAfterRaised"_s, ClickAfter);
    report.addTable(
        u"A mouse press and release posted to Refresh from the handler of datagram %1 of %2, "
        u"then the time until its Rescan has set Text2 (cleared just before the click)."_s
            .arg(ClickAfter)
            .arg(Count),
        {{u"run"_s, u"run"_s},
         {u"rowsAtClick"_s, u"rows at click"_s},
         {u"pressMs"_s, u"to press ms"_s, 2},
         {u"releaseMs"_s, u"to release ms"_s, 2},
         {u"emptyingMs"_s, u"to emptying ms"_s, 2},
         {u"latencyMs"_s, u"click to Rescan done ms"_s, 2}});

    QList<double> latencies;
    bool ranAll = true;
    for (int run = 1; run <= repeats; ++run) {
        const QJsonObject trial
            = TrialRunner::run({u"--receiver"_s, u"scanner"_s, u"--count"_s, QString::number(Count),
                                u"--click-after"_s, QString::number(ClickAfter)});
        if (trial.contains(u"error"_s)) {
            QTextStream(stderr) << trial.value(u"error"_s).toString() << Qt::endl;
            ranAll = false;
            continue;
        }
        const double latency = trial.value(u"clickLatencyMs"_s).toDouble();
        latencies.append(latency);
        report.addRow({{u"run"_s, run},
                       {u"rowsAtClick"_s, trial.value(u"rowsAtClick"_s)},
                       {u"pressMs"_s, trial.value(u"clickToPressMs"_s)},
                       {u"releaseMs"_s, trial.value(u"clickToReleaseMs"_s)},
                       {u"emptyingMs"_s, trial.value(u"clickToEmptyingMs"_s)},
                       {u"latencyMs"_s, latency}});
    }
    report.addRow({{u"run"_s, u"median"_s}, {u"latencyMs"_s, BenchFigures::median(latencies)}});
    report.addRow({{u"run"_s, u"max"_s}, {u"latencyMs"_s, BenchFigures::maximum(latencies)}});
    report.addGoal(u"click to Rescan at most 50 ms (worst run)"_s,
                   BenchFigures::atMost(BenchFigures::maximum(latencies), 50, u" ms"_s, 2));

    report.print();
    if (const QString error = report.write(options.output); !error.isEmpty()) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    return ranAll ? report.exitCode() : 1;
}
