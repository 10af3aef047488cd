#pragma once

#include "report.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace Bench {

// The results of the trials of one case, and their figures: a figure that no trial has is NaN,
// shown as "-".
class Trials
{
public:
    // A trial that failed counts as an error of the report.
    void add(const QJsonObject &trial, Report &report);
    const QList<QJsonObject> &results() const { return m_results; }
    QList<double> values(const QString &key) const;
    double median(const QString &key) const;
    double maximum(const QString &key) const;
    double minimum(const QString &key) const;
    double total(const QString &key) const;
    // How many trials stopped before their end, and why; "-" when none did.
    QString stopped() const;
    // Whether every trial says yes (and there was one).
    bool all(const QString &key) const;
    // atMost for the worst trial's figure; missed when a trial has none, having stopped
    // before it.
    Verdict worstAtMost(const QString &key, double limit, const QString &unit,
                        int decimals = 1) const;

private:
    QList<QJsonObject> m_results;
};

} // namespace Bench
