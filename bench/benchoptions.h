#pragma once

#include <QCoreApplication>
#include <QString>

// The options every benchmark takes: the JSON file it writes, and how many runs it makes.
struct BenchOptions
{
    QString output;
    int repeats = 1;
};

// Reads them from the command line, with --help. A benchmark with defaultRepeats 0 takes no
// --repeats.
BenchOptions ParseBenchOptions(const QCoreApplication &app, const QString &description,
                               const QString &defaultOutput, int defaultRepeats = 0,
                               const QString &repeatsMeaning = QString());
