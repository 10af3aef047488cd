#pragma once

#include "scan/requestsweep.h"
#include "scan/scantargets.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// How the devices found are printed.
enum class OutputFormat {
    Table, // aligned columns under a header, for people
    TabSeparated, // one line a device, the cells separated by tabs
    Csv, // what the window's Save As CSV writes
    Json, // one array of objects
    JsonLines, // one object a line, each as its device answers
    OpenMetrics, // the node exporter's text format, written once the scan has ended
};

// What the command line asks of vantrel-scan.
struct ScanOptions
{
    // Long enough for answers over Wi-Fi, whose stations wake for broadcasts only every few
    // beacons, and for small devices that answer slowly; short enough for a script.
    static constexpr std::chrono::milliseconds DefaultListenTime {2000};

    std::chrono::milliseconds listenTime = DefaultListenTime;
    // The number of devices after which to stop, and without which the scan is not a success;
    // 0: listen the whole time.
    int stopAfter = 0;
    QStringList adapters; // send only through these (the system's names); empty: every one
    std::optional<OutputFormat> format; // none given: a table on a terminal, tabs otherwise
    // Beyond the broadcast: addresses, blocks and ranges each asked once, at most `rate`
    // requests a second.
    QList<ScanTarget> targets;
    int rate = RequestSweep::DefaultRate;
    bool quiet = false; // no live count and no final count line

    // A watch: a scan every interval, each reported as what changed since the last.
    std::optional<std::chrono::milliseconds> watchInterval;
    int goneAfter = DefaultGoneAfter; // scans in a row that a device misses before it is gone
    QString knownFile; // a list from -f json that the watch's first scan is compared with
    QString outputFile; // where --format openmetrics writes; empty (or -): standard output

    // Devices on Wi-Fi that sleep miss an answer now and then.
    static constexpr int DefaultGoneAfter = 3;
};

// The command line read, or what to do instead of a scan.
struct ParsedCommandLine
{
    enum Action { Scan, ShowHelp, ShowVersion, UsageError };

    Action action = Scan;
    ScanOptions options;
    QString errorText; // for a usage error: what is wrong, without the program's name
};

// Reads the arguments, the program's name first, in GNU style: long options with "=" or a
// separate value, short options with or without a blank before the value.
ParsedCommandLine ParseCommandLine(const QStringList &arguments);

// Whether the command line has anything written to standard output: all but the metrics of a
// single scan into a file (and a usage error, which goes to standard error).
bool WritesToStandardOutput(const ParsedCommandLine &parsed);

// A duration such as "2", "1.5", "1.5s" or "300ms", from 1 ms to an hour (0.001 to 3600
// seconds), without blanks.
std::optional<std::chrono::milliseconds> ParseDuration(const QString &text);

// A watch's interval such as "30s", "5m", "1h" or "90" (seconds), from 1 s to a day.
std::optional<std::chrono::milliseconds> ParseInterval(const QString &text);
