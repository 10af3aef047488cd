// vantrel-scan: the scanner's scan from a terminal, for scripts and machines without a display.

#include "cli/helptext.h"
#include "cli/localewriter.h"
#include "cli/scancommand.h"
#include "cli/scanoptions.h"
#include "cli/watchcommand.h"
#include "interrupt/interruptwatch.h"
#include "process/standarddescriptors.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    // Before anything takes a descriptor: the rows must never go into a file opened as 1.
    const ClosedStandardDescriptors closed = OpenClosedStandardDescriptors();
    // Before the endpoint's reader thread starts, so that it leaves the signals to the watch.
    InterruptWatch::blockSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantrel-scan"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    const ParsedCommandLine parsed = ParseCommandLine(QCoreApplication::arguments());
    // With standard output closed, metrics into a file need none: descriptor 1 is /dev/null.
    if (closed.output && WritesToStandardOutput(parsed)) {
        std::fputs("vantrel-scan: standard output is closed, so there is nowhere to write to; "
                   "start it with its output open (to a file, a pipe or /dev/null)\n",
                   stderr);
        return ScanCommand::ScanFailed;
    }
    switch (parsed.action) {
    case ParsedCommandLine::ShowHelp:
        return PrintAskedFor(HelpText(), "vantrel-scan", "help") ? 0 : ScanCommand::ScanFailed;
    case ParsedCommandLine::ShowVersion:
        return PrintAskedFor(VersionText(), "vantrel-scan", "version") ? 0
                                                                       : ScanCommand::ScanFailed;
    case ParsedCommandLine::UsageError:
        // The words may hold what the user typed: in the locale's encoding, as all text for people.
        LocaleWriter().toErrors(u"vantrel-scan: "_s + parsed.errorText
                                + u"\nTry 'vantrel-scan --help' for more information.\n"_s);
        return ScanCommand::ScanFailed;
    case ParsedCommandLine::Scan:
        break;
    }

    InterruptWatch watch;
    // A watch, and the metrics of one scan, report what the scans found rather than rows.
    if (parsed.options.watchInterval || parsed.options.format == OutputFormat::OpenMetrics) {
        WatchCommand command(parsed.options);
        QObject::connect(&watch, &InterruptWatch::Interrupted, &command, [&command](int signal) {
            command.abandon();
            InterruptWatch::endBy(signal);
        });
        QObject::connect(&command, &WatchCommand::Finished, &app, &QCoreApplication::exit);
        QMetaObject::invokeMethod(&command, &WatchCommand::start, Qt::QueuedConnection);
        return app.exec();
    }

    ScanCommand command(parsed.options);
    QObject::connect(&watch, &InterruptWatch::Interrupted, &command, [&command](int signal) {
        command.abandon();
        InterruptWatch::endBy(signal);
    });
    QObject::connect(&command, &ScanCommand::Finished, &app, &QCoreApplication::exit);
    QMetaObject::invokeMethod(&command, &ScanCommand::start, Qt::QueuedConnection);
    return app.exec();
}
