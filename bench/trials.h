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
    // The worst (largest) figure of the trials, for a goal: NaN when a trial has none, having
    // stopped before it, or when no trial ran.
    double worst(const QString &key) const;

private:
    QList<QJsonObject> m_results;
};

} // namespace Bench
