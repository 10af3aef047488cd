#pragma once

#include "report.h"
#include "trials.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QCoreApplication;

// What the benchmarks share: their command line and report, their trials (each one process
// that prints one line of JSON last), the trials' figures, and what they read from the system.
namespace Bench {

// What a stock desktop grants: the scanner's request capped by net.core.rmem_max (212,992
// bytes), doubled by the kernel for its bookkeeping. Asking for the cap itself gives the same
// buffer on any machine.
constexpr int StockRequest = 212'992;
constexpr int StockGranted = 425'984;

struct Benchmark
{
    QString name; // of the JSON file and the report
    QString title;
    int defaultTrials = 1;
    bool sendsDatagrams = true; // then it runs only inside the private network
};

// A benchmark's main(): reads --output and --trials, checks where it runs, lets `body` fill
// the report, prints and writes it. Returns the exit code: 0 every goal met, 2 one missed, 1
// something did not run.
int run(const QCoreApplication &app, const Benchmark &benchmark,
        const std::function<void(Report &report, int trials)> &body);

// The trial program beside this benchmark.
QString trialProgram();
// Runs one trial in a process of its own and reads the line of JSON it prints last, adding
// "exitedAtNs", when the parent saw it end. A trial that fails gives an object with "error".
QJsonObject runTrial(const QString &program, const QStringList &arguments,
                     int timeoutSeconds = 900);
// The trial's side: prints its result as one line of JSON.
void printResult(const QJsonObject &result);

double median(QList<double> values);
double maximum(const QList<double> &values);

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process, so that a time can be
// handed from one process to another.
qint64 nowNs();
// CPU time of the calling thread, in nanoseconds.
qint64 threadCpuNs();
// A field of /proc/self/status (or of process `pid`'s) in KiB, such as "VmHWM" (peak resident
// memory) or "VmRSS"; 0 when unknown.
qint64 memoryKiB(const char *field, qint64 pid = 0);
// Makes this process's (or process `pid`'s) VmHWM its resident memory now, so that a later
// VmHWM tells the peak from here on; false where the system refuses.
bool resetPeakMemory(qint64 pid = 0);

} // namespace Bench
