// vantrel-bench-memory: the scanner's peak memory after 32767 answers of the largest size a
// datagram carries (65507 bytes), beside the same burst of usual answers and the bare loop.
// Writes the figures as JSON to --output.

#include "benchoptions.h"
#include "benchreport.h"
#include "trialrunner.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

// Runs three cases once each and writes a row for each one that succeeds. A failed network check
// ends the program before a report exists.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const BenchOptions options = ParseBenchOptions(
        app, u"Memory: peak memory after the largest answers."_s, u"memory.json"_s);
    if (const QString error = TrialRunner::checkPrivateNetwork(); !error.isEmpty()) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    constexpr int Count = 32767;
    constexpr int Largest = 65507;

    BenchReport report(u"memory"_s, u"Memory: peak after a burst of the largest answers"_s);
    report.addTable(
        u"One run each, in a process of its own. Peak: VmHWM at the end; before: VmHWM with "
        u"the window shown (scanner) or the socket open (bare loop), before the burst."_s,
        {{u"receiver"_s, u"receiver"_s},
         {u"size"_s, u"answer bytes"_s},
         {u"sent"_s, u"sent"_s},
         {u"received"_s, u"raised/taken"_s},
         {u"placed"_s, u"rows placed"_s},
         {u"lost"_s, u"lost"_s},
         {u"elapsedMs"_s, u"ms to last"_s, 1},
         {u"peakBeforeKiB"_s, u"peak before KiB"_s},
         {u"peakKiB"_s, u"peak KiB"_s},
         {u"peakMiB"_s, u"peak MiB"_s, 1}});

    // A failed case is told on stderr and gets no row, but the others still run and the report is
    // still written. This flag carries the failure to the exit code.
    bool ranAll = true;
    // A size of 0 asks for the simulator's usual answers, which the table shows as 110-116 bytes.
    const QList<std::pair<QString, int>> cases {
        {u"scanner"_s, Largest}, {u"bare"_s, Largest}, {u"scanner"_s, 0}};
    for (const auto &[receiver, size] : cases) {
        const QJsonObject trial
            = TrialRunner::run({u"--receiver"_s, receiver, u"--count"_s, QString::number(Count),
                                u"--size"_s, QString::number(size)});
        if (trial.contains(u"error"_s)) {
            QTextStream(stderr) << trial.value(u"error"_s).toString() << Qt::endl;
            ranAll = false;
            continue;
        }
        const qint64 sent = trial.value(u"sent"_s).toInteger();
        const qint64 placed = trial.value(u"placed"_s).toInteger();
        // lost runs from what was sent to what was placed, so a datagram that was raised but got
        // no row counts as lost too: 32,767 sent and 32,000 placed give 767. The bare loop has no
        // rows; the receive trial reports its received count as placed, so the same subtraction
        // serves both.
        report.addRow({{u"receiver"_s, receiver == u"bare"_s ? u"bare loop"_s : receiver},
                       {u"size"_s, size == 0 ? u"110-116"_s : QString::number(size)},
                       {u"sent"_s, sent},
                       {u"received"_s, trial.value(u"received"_s)},
                       {u"placed"_s, placed},
                       {u"lost"_s, sent - placed},
                       {u"elapsedMs"_s, trial.value(u"elapsedMs"_s)},
                       {u"peakBeforeKiB"_s, trial.value(u"peakBeforeKiB"_s)},
                       {u"peakKiB"_s, trial.value(u"peakKiB"_s)},
                       {u"peakMiB"_s, trial.value(u"peakKiB"_s).toDouble() / 1024}});
    }
    // At two bytes a character, 65,400 characters take 130,800 bytes. If all 32,767 answers are
    // placed, their descriptions alone come to about 4.0 GiB, which the machine has to have to
    // spare.
    report.addNote(u"No goal: the figure is reported. Each answer's description (about 65400 "
                   u"characters) is kept in the table, as UTF-16."_s);

    report.print();
    if (const QString error = report.write(options.output); !error.isEmpty()) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    // A case that did not run outweighs the report's own exit code, since the table is then
    // incomplete.
    return ranAll ? report.exitCode() : 1;
}
