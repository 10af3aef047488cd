// vantrel-bench-burst: the scanner against a bare receive loop, for bursts of 1000, 10000 and
// 32767 answers of the usual size, with the receive buffer the scanner asks for and with
// Linux's default one. Writes the figures as JSON to --output.

#include "benchfigures.h"
#include "benchoptions.h"
#include "benchreport.h"
#include "trialrunner.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;
using BenchFigures::atMost;
using BenchFigures::maximum;
using BenchFigures::median;

namespace {

// What Linux gives a socket that asks for nothing (net.core.rmem_default).
constexpr int DefaultBuffer = 212992;

struct Runs
{
    QList<double> elapsedMs;
    qint64 sent = 0;
    qint64 lostTotal = 0;
    qint64 lostWorst = 0;
    qint64 placedWorst = -1;
    qint64 kernelDrops = 0;
    qint64 bufferGranted = 0;
    qint64 peakKiB = 0;
    QStringList errors;

    void add(const QJsonObject &trial)
    {
        if (trial.contains(u"error"_s)) {
            errors.append(trial.value(u"error"_s).toString());
            return;
        }
        const qint64 trialSent = trial.value(u"sent"_s).toInteger();
        const qint64 placed = trial.value(u"placed"_s).toInteger();
        sent = std::max(sent, trialSent);
        lostTotal += trialSent - placed;
        lostWorst = std::max(lostWorst, trialSent - placed);
        placedWorst = placedWorst < 0 ? placed : std::min(placedWorst, placed);
        kernelDrops += trial.value(u"kernelDrops"_s).toInteger();
        bufferGranted = trial.value(u"bufferGranted"_s).toInteger();
        peakKiB = std::max(peakKiB, trial.value(u"peakKiB"_s).toInteger());
        elapsedMs.append(trial.value(u"elapsedMs"_s).toDouble());
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const BenchOptions options
        = ParseBenchOptions(app, u"Burst: the scanner against a bare receive loop."_s,
                            u"burst.json"_s, 3, u"Runs of each case."_s);
    if (const QString error = TrialRunner::checkPrivateNetwork(); !error.isEmpty()) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    const int repeats = options.repeats;

    BenchReport report(u"burst"_s, u"Burst: answers taken in, scanner against a bare loop"_s);
    report.setInfo(u"repeats"_s, repeats);
    report.setInfo(u"answerBytes"_s, u"110 to 116 (the simulator's usual answers)"_s);
    report.setInfo(u"sources"_s, u"10.89.0.0/16, one address per answer"_s);
    report.addTable(
        u"Time from the request to the last row placed (scanner) or the last datagram taken "
        u"(bare loop); %1 runs of each case, interleaved. Lost: sent minus rows placed."_s.arg(
            repeats),
        {{u"buffer"_s, u"buffer asked"_s},
         {u"granted"_s, u"granted"_s},
         {u"count"_s, u"answers"_s},
         {u"receiver"_s, u"receiver"_s},
         {u"sent"_s, u"sent"_s},
         {u"placedWorst"_s, u"placed (worst)"_s},
         {u"lostWorst"_s, u"lost (worst)"_s},
         {u"lostTotal"_s, u"lost (all runs)"_s},
         {u"kernelDrops"_s, u"dropped by system"_s},
         {u"medianMs"_s, u"median ms"_s, 1},
         {u"maxMs"_s, u"max ms"_s, 1},
         {u"ratio"_s, u"x bare"_s, 2},
         {u"peakKiB"_s, u"peak KiB"_s}});

    bool ranAll = true;
    for (const int buffer : {0, DefaultBuffer}) {
        for (const int count : {1000, 10000, 32767}) {
            Runs bare;
            Runs scanner;
            const QStringList common {u"--count"_s, QString::number(count), u"--buffer"_s,
                                      QString::number(buffer)};
            for (int run = 0; run < repeats; ++run) {
                bare.add(TrialRunner::run(QStringList {u"--receiver"_s, u"bare"_s} + common));
                scanner.add(TrialRunner::run(QStringList {u"--receiver"_s, u"scanner"_s} + common));
            }
            const QString bufferText
                = buffer == 0 ? u"scanner's (4 MiB)"_s : u"default (%1)"_s.arg(DefaultBuffer);
            const double bareMedian = median(bare.elapsedMs);
            const double scannerMedian = median(scanner.elapsedMs);
            for (const auto &[name, runs] :
                 {std::pair<QString, const Runs &> {u"bare loop"_s, bare},
                  std::pair<QString, const Runs &> {u"scanner"_s, scanner}}) {
                for (const QString &error : runs.errors) {
                    QTextStream(stderr) << name << u": "_s << error << Qt::endl;
                    ranAll = false;
                }
                const double ratio = bareMedian > 0 ? median(runs.elapsedMs) / bareMedian : 0;
                report.addRow({{u"buffer"_s, bufferText},
                               {u"granted"_s, runs.bufferGranted},
                               {u"count"_s, count},
                               {u"receiver"_s, name},
                               {u"sent"_s, runs.sent},
                               {u"placedWorst"_s, runs.placedWorst},
                               {u"lostWorst"_s, runs.lostWorst},
                               {u"lostTotal"_s, runs.lostTotal},
                               {u"kernelDrops"_s, runs.kernelDrops},
                               {u"medianMs"_s, median(runs.elapsedMs)},
                               {u"maxMs"_s, maximum(runs.elapsedMs)},
                               {u"ratio"_s, ratio},
                               {u"peakKiB"_s, runs.peakKiB}});
            }
            if (buffer == 0) {
                report.addGoal(u"%1 answers, scanner's buffer: none lost (worst run)"_s.arg(count),
                               atMost(double(scanner.lostWorst), 0, u""_s, 0));
            } else {
                report.addGoal(
                    u"%1 answers, default buffer: no more lost than the bare loop (all runs: "
                    u"bare lost %2)"_s.arg(count)
                        .arg(bare.lostTotal),
                    atMost(double(scanner.lostTotal), double(bare.lostTotal), u""_s, 0));
            }
            report.addGoal(u"%1 answers, %2 buffer: scanner's median time at most 2x the bare "
                           u"loop's (%3 ms)"_s.arg(count)
                               .arg(buffer == 0 ? u"scanner's"_s : u"default"_s)
                               .arg(bareMedian, 0, 'f', 1),
                           atMost(scannerMedian, 2 * bareMedian, u" ms"_s));
        }
    }

    report.print();
    if (const QString error = report.write(options.output); !error.isEmpty()) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    return ranAll ? report.exitCode() : 1;
}
