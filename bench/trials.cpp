/*
 * Collects the JSON results of successful trials and derives figures by key, sending failures to
 * the report. The figures build on values(), which skips results without the key.
 */
#include "trials.h"

#include "harness.h"

#include <QtNumeric>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace Bench {

void Trials::add(const QJsonObject &trial, Report &report)
{
    if (trial.contains(u"error"_s))
        report.addError(trial.value(u"error"_s).toString());
    else
        m_results.append(trial);
}

QList<double> Trials::values(const QString &key) const
{
    QList<double> values;
    for (const QJsonObject &result : m_results) {
        if (result.contains(key))
            values.append(result.value(key).toDouble());
    }
    return values;
}

double Trials::median(const QString &key) const
{
    const QList<double> all = values(key);
    return all.isEmpty() ? qQNaN() : Bench::median(all);
}

double Trials::maximum(const QString &key) const
{
    const QList<double> all = values(key);
    return all.isEmpty() ? qQNaN() : Bench::maximum(all);
}

double Trials::minimum(const QString &key) const
{
    const QList<double> all = values(key);
    return all.isEmpty() ? qQNaN() : *std::min_element(all.cbegin(), all.cend());
}

double Trials::total(const QString &key) const
{
    const QList<double> all = values(key);
    // Unlike the other figures, a total without values is 0, not NaN.
    return std::accumulate(all.cbegin(), all.cend(), 0.0);
}

QString Trials::stopped() const
{
    QStringList reasons;
    for (const QJsonObject &result : m_results) {
        if (result.contains(u"stopped"_s))
            reasons.append(result.value(u"stopped"_s).toString());
    }
    // Counted before duplicates go: three of nine trials stopped for one reason give "3 of 9" and
    // the reason once.
    const qsizetype count = reasons.size();
    if (count == 0)
        return u"-"_s;
    reasons.removeDuplicates();
    return u"%1 of %2: %3"_s.arg(count).arg(m_results.size()).arg(reasons.join(u"; "_s));
}

double Trials::worst(const QString &key) const
{
    // all_of is true for an empty list, hence the separate check. maximum() alone would pass over
    // a trial that stopped before reaching the figure, and a goal could then be judged on the
    // remaining trials.
    const bool everyTrial = !m_results.isEmpty()
        && std::all_of(m_results.cbegin(), m_results.cend(),
                       [&key](const QJsonObject &result) { return result.contains(key); });
    return everyTrial ? maximum(key) : qQNaN();
}

} // namespace Bench
