#pragma once

#include <QList>
#include <QString>

#include <optional>

// Small measuring helpers shared by the benchmarks.
namespace BenchFigures {

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process, so that a start time can be
// handed from one process to another.
qint64 monotonicNanoseconds();

double median(QList<double> values);
double maximum(const QList<double> &values);

// This process's peak resident memory (VmHWM) in KiB, if /proc tells it.
std::optional<qint64> peakMemoryKiB();

// RcvbufErrors of the UDP counters of this network namespace: datagrams the system dropped
// because a socket's receive buffer was full.
std::optional<qint64> udpReceiveBufferErrors();

// "met" or "missed by ..." for a figure that should stay at or below a limit.
struct Verdict
{
    bool met = false;
    QString text;
};
Verdict atMost(double figure, double limit, const QString &unit, int decimals = 1);

QString formatNumber(double value, int decimals);

} // namespace BenchFigures
