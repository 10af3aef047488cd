/*
 * Free functions without shared state: a clock, two statistics, two readers of Linux's /proc and a
 * check of a figure against its limit. The statistics give 0 for an empty list, while the /proc
 * readers give no value when theirs cannot be read, so that a real 0 stays distinct.
 */
#include "benchfigures.h"

#include <QFile>

#include <algorithm>
#include <ctime>

using namespace Qt::StringLiterals;

namespace BenchFigures {

qint64 monotonicNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before the multiplication; 5 s and 20 ns give 5,000,000,020.
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Takes its own copy of the list, so the sorting leaves the caller's order alone.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    // Sorted values 1, 2, 3, 4 have middle 2, so the result is the mean of items 1 and 2, 2.5. For
    // 1, 3, 5 it is item 1, 3.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double maximum(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
}

std::optional<qint64> peakMemoryKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    // /proc files report no size: read to the end, then cut into lines.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmHWM:")) {
            bool ok = false;
            // From "VmHWM:   1234 kB" the label goes first, then the blanks around the rest, and
            // the first field left is 1234.
            const qint64 kib = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
            if (ok)
                return kib;
        }
    }
    return std::nullopt;
}

std::optional<qint64> udpReceiveBufferErrors()
{
    QFile snmp(u"/proc/net/snmp"_s);
    if (!snmp.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Two lines start with "Udp:": the names, then the values.
    QList<QByteArray> names;
    const QList<QByteArray> lines = snmp.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("Udp: "))
            continue;
        // "Udp:" itself is field 0 of both lines, so a name's index is also the index of its
        // value.
        const QList<QByteArray> fields = line.split(' ');
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        const qsizetype at = names.indexOf("RcvbufErrors");
        if (at < 0 || at >= fields.size())
            return std::nullopt;
        bool ok = false;
        const qint64 value = fields[at].toLongLong(&ok);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }
    return std::nullopt;
}

QString formatNumber(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

Verdict atMost(double figure, double limit, const QString &unit, int decimals)
{
    const QString figureText = formatNumber(figure, decimals) + unit;
    const QString limitText = formatNumber(limit, decimals) + unit;
    // Compares the unrounded figures: 10.04 against 10 is missed, though both print as 10.0. NaN
    // fails the comparison too, so a figure that is NaN counts as missed.
    if (figure <= limit)
        return {true, u"met: %1 (goal at most %2)"_s.arg(figureText, limitText)};
    const double over = figure - limit;
    QString by = formatNumber(over, decimals) + unit;
    // A limit of 0 has no percentage, as it would be the divisor. For 120 against 100 the text
    // gives 20.0 and 20%.
    if (limit > 0)
        by += u", %1%"_s.arg(formatNumber(100.0 * over / limit, 0));
    return {false, u"MISSED by %1: %2 (goal at most %3)"_s.arg(by, figureText, limitText)};
}

} // namespace BenchFigures
