/*
 * Builds a parser from the benchmark's defaults, runs it on the application's arguments and copies
 * the values into a plain struct. For --help or an unknown option the parser ends the program
 * itself, so the caller gets no error to handle.
 */
#include "benchoptions.h"

#include <QCommandLineParser>

#include <algorithm>

using namespace Qt::StringLiterals;

BenchOptions ParseBenchOptions(const QCoreApplication &app, const QString &description,
                               const QString &defaultOutput, int defaultRepeats,
                               const QString &repeatsMeaning)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    const QCommandLineOption outputOption(u"output"_s, u"The JSON file."_s, u"PATH"_s,
                                          defaultOutput);
    const QCommandLineOption repeatsOption(u"repeats"_s, repeatsMeaning, u"N"_s,
                                           QString::number(defaultRepeats));
    parser.addOption(outputOption);
    if (defaultRepeats > 0)
        parser.addOption(repeatsOption);
    parser.process(app);

    BenchOptions options;
    options.output = parser.value(outputOption);
    // Text that is no number reads as 0, so "abc" and "-3" both give one run.
    if (defaultRepeats > 0)
        options.repeats = std::max(1, parser.value(repeatsOption).toInt());
    return options;
}
