// vantrel-scan: the scanner's scan from a terminal, for scripts and machines without a display.

#include "cli/scancommand.h"
#include "cli/scanoptions.h"
#include "cli/watchcommand.h"
#include "interrupt/interruptwatch.h"
#include "scan/standarddescriptors.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Prints a text that was asked for; a full disk or a closed pipe is said, and is a failure.
int printAskedFor(const QString &text, const char *what)
{
    errno = 0;
    const QByteArray bytes = text.toLocal8Bit();
    const bool written
        = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
        && std::fflush(stdout) == 0;
    if (written)
        return 0;
    std::fprintf(stderr, "vantrel-scan: the %s cannot be written: %s.\n", what,
                 std::strerror(errno != 0 ? errno : EIO));
    return ScanCommand::ScanFailed;
}

} // namespace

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
    if (closed.output && parsed.action != ParsedCommandLine::UsageError) {
        std::fputs("vantrel-scan: standard output is closed, so there is nowhere to write to; "
                   "start it with its output open (to a file, a pipe or /dev/null)\n",
                   stderr);
        return ScanCommand::ScanFailed;
    }
    switch (parsed.action) {
    case ParsedCommandLine::ShowHelp:
        return printAskedFor(HelpText(), "help");
    case ParsedCommandLine::ShowVersion:
        return printAskedFor(VersionText(), "version");
    case ParsedCommandLine::UsageError:
        std::fprintf(stderr, "vantrel-scan: %s\nTry 'vantrel-scan --help' for more information.\n",
                     parsed.errorText.toLocal8Bit().constData());
        return ScanCommand::ScanFailed;
    case ParsedCommandLine::Scan:
        break;
    }

    InterruptWatch watch;
    // A watch, and the metrics of one scan, report what the scans found rather than rows.
    if (parsed.options.watchInterval || parsed.options.format == OutputFormat::OpenMetrics) {
        WatchCommand command(parsed.options);
        QObject::connect(&watch, &InterruptWatch::interrupted, &command, [&command](int signal) {
            command.abandon();
            InterruptWatch::endBy(signal);
        });
        QObject::connect(&command, &WatchCommand::finished, &app, &QCoreApplication::exit);
        QMetaObject::invokeMethod(&command, &WatchCommand::start, Qt::QueuedConnection);
        return app.exec();
    }

    ScanCommand command(parsed.options);
    QObject::connect(&watch, &InterruptWatch::interrupted, &command, [&command](int signal) {
        command.abandon();
        InterruptWatch::endBy(signal);
    });
    QObject::connect(&command, &ScanCommand::finished, &app, &QCoreApplication::exit);
    QMetaObject::invokeMethod(&command, &ScanCommand::start, Qt::QueuedConnection);
    return app.exec();
}
