/*
 * Turns the argument list into a ParsedCommandLine: a request for help or the version, a usage
 * error with its text, or a scan with checked options. ParseCommandLine lets QCommandLineParser
 * split the arguments, then checks the values option by option and returns at the first error.
 * Nothing here prints or exits; the caller acts on the result, and can ask WritesToStandardOutput
 * whether that will need standard output.
 */
#include "cli/scanoptions.h"

#include "table/celltext.h"
#include "table/devicetable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The descriptions are empty because the parser's own help is not used. The value name is what
// makes the parser demand a value after the option, so it must not be dropped.
const QCommandLineOption timeOption({u"t"_s, u"time"_s}, {}, u"SECONDS"_s);
const QCommandLineOption countOption({u"c"_s, u"count"_s}, {}, u"N"_s);
const QCommandLineOption interfaceOption({u"i"_s, u"interface"_s}, {}, u"NAME"_s);
const QCommandLineOption formatOption({u"f"_s, u"format"_s}, {}, u"FORMAT"_s);
const QCommandLineOption targetOption(u"target"_s, {}, u"TARGET"_s);
const QCommandLineOption rateOption(u"rate"_s, {}, u"N"_s);
const QCommandLineOption watchOption({u"w"_s, u"watch"_s}, {}, u"INTERVAL"_s);
const QCommandLineOption goneAfterOption(u"gone-after"_s, {}, u"N"_s);
const QCommandLineOption knownOption(u"known"_s, {}, u"FILE"_s);
const QCommandLineOption outputOption({u"o"_s, u"output"_s}, {}, u"FILE"_s);
// Without a value name, this option and the two below are plain flags.
const QCommandLineOption quietOption(QStringList {u"q"_s, u"quiet"_s});
const QCommandLineOption helpOption(QStringList {u"h"_s, u"help"_s});
const QCommandLineOption versionOption(QStringList {u"V"_s, u"version"_s});

// Names match exactly, in lower case: "JSON" gives nothing. The caller must report an empty result
// itself, since an empty format in the options means that none was asked for.
std::optional<OutputFormat> formatNamed(const QString &name)
{
    if (name == u"table")
        return OutputFormat::Table;
    if (name == u"tsv")
        return OutputFormat::TabSeparated;
    if (name == u"csv")
        return OutputFormat::Csv;
    if (name == u"json")
        return OutputFormat::Json;
    if (name == u"jsonl")
        return OutputFormat::JsonLines;
    if (name == u"openmetrics")
        return OutputFormat::OpenMetrics;
    return std::nullopt;
}

ParsedCommandLine usageError(const QString &text)
{
    ParsedCommandLine parsed;
    parsed.action = ParsedCommandLine::UsageError;
    parsed.errorText = text;
    return parsed;
}

// The options of a watch and of the metrics file, and how they go together; the error if
// they do not.
std::optional<QString> readWatchOptions(const QCommandLineParser &parser, ScanOptions &options)
{
    // A repeated option counts with its last value: "--watch 30 --watch 5m" watches every five
    // minutes.
    if (parser.isSet(watchOption)) {
        const QString value = parser.values(watchOption).constLast();
        options.watchInterval = ParseInterval(value);
        if (!options.watchInterval)
            return u"invalid interval '%1': give seconds (30 or 30s), minutes (5m) or hours "
                   u"(1h), from 1s to 24h"_s.arg(value);
        // Equal is refused too: with --time 5, "--watch 5" fails and "--watch 6" passes.
        if (*options.watchInterval <= options.listenTime)
            return u"the interval of --watch (%1) must be longer than --time, the time each "
                   u"scan listens"_s.arg(value);
    }
    if (parser.isSet(goneAfterOption)) {
        const QString value = parser.values(goneAfterOption).constLast();
        bool ok = false;
        // Text that is no number, or one too large for an int, clears ok, so the range alone need
        // not catch it.
        options.goneAfter = value.toInt(&ok);
        if (!ok || options.goneAfter < 1 || options.goneAfter > 1000)
            return u"invalid count of scans '%1': give a number from 1 to 1000"_s.arg(value);
    }
    if (parser.isSet(knownOption))
        options.knownFile = parser.values(knownOption).constLast();
    // "-" is standard output, as GNU tools read it; "./-" names a file "-".
    const QString output
        = parser.isSet(outputOption) ? parser.values(outputOption).constLast() : QString();
    // For "-" the file name stays empty, which is how WritesToStandardOutput recognises metrics
    // meant for standard output.
    if (output != u"-")
        options.outputFile = output;

    // An empty format compares unequal to any value, so this is false when --format was not given.
    const bool metrics = options.format == OutputFormat::OpenMetrics;
    if (!options.watchInterval && (parser.isSet(goneAfterOption) || parser.isSet(knownOption)))
        return u"--gone-after and --known belong to a watch: give --watch INTERVAL too"_s;
    // Tests the text as given, not options.outputFile: "--output -" passes for metrics although it
    // leaves the file name empty, while "--output ''" is refused.
    if (parser.isSet(outputOption) && (!metrics || output.isEmpty()))
        return u"--output FILE is for --format openmetrics"_s;
    // This refuses "--output -" as well, since a watch already prints its events on standard
    // output.
    if (options.watchInterval && metrics && options.outputFile.isEmpty())
        return u"a watch writes its metrics to a file: give --output FILE"_s;
    // Only a format given outright is checked here: tsv, csv and json are refused, and a watch
    // without --format passes.
    if (options.watchInterval && options.format && !metrics
        && *options.format != OutputFormat::Table && *options.format != OutputFormat::JsonLines)
        return u"a watch prints events: give --format jsonl or table, or openmetrics with "
               u"--output FILE"_s;
    return std::nullopt;
}

} // namespace

std::optional<std::chrono::milliseconds> ParseDuration(const QString &text)
{
    // Digits are needed on both sides of a point, so ".5", "5.", "-1" and "1e3" do not match. The
    // pattern is static, so it is built only once.
    static const QRegularExpression pattern(u"^([0-9]+(?:\\.[0-9]+)?)(ms|s)?$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // A bare number counts as seconds: "1.5" gives 1500 ms, "500ms" gives 500.
    const double perUnit = match.captured(2) == u"ms" ? 1.0 : 1000.0;
    // The range holds for the value as given, before it is rounded to whole milliseconds.
    const double milliseconds = match.captured(1).toDouble() * perUnit;
    // "0.0005" is 0.5 ms and is refused here, though rounding first would have made it 1 ms.
    if (milliseconds < 1 || milliseconds > 3'600'000)
        return std::nullopt;
    return std::chrono::milliseconds(qint64(std::round(milliseconds)));
}

std::optional<std::chrono::milliseconds> ParseInterval(const QString &text)
{
    // The end anchor keeps "m" and "ms" apart, whatever their order in the group.
    static const QRegularExpression pattern(u"^([0-9]+(?:\\.[0-9]+)?)(ms|s|m|h)?$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(2);
    const double perUnit = unit == u"ms" ? 1.0
        : unit == u"m"                   ? 60'000.0
        : unit == u"h"                   ? 3'600'000.0
                                         : 1000.0;
    // Here the rounding comes before the range check, unlike in ParseDuration: "999.6ms" becomes
    // 1000 and is accepted. "5m" gives 300000, and "24h" is exactly the upper limit.
    const double milliseconds = std::round(match.captured(1).toDouble() * perUnit);
    if (milliseconds < 1000 || milliseconds > 86'400'000)
        return std::nullopt;
    return std::chrono::milliseconds(qint64(milliseconds));
}

ParsedCommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Short options may be run together: "-qt5" is -q and -t 5. A long name therefore needs two
    // dashes, as "-time" would be read as -t with the value "ime".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOptions({timeOption, countOption, interfaceOption, formatOption, targetOption,
                       rateOption, watchOption, goneAfterOption, knownOption, outputOption,
                       quietOption, helpOption, versionOption});
    // parse() reports failure where process() would print and exit. An unknown option or a missing
    // value ends here, even beside --help.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());

    ParsedCommandLine parsed;
    // Help, then the version, come before any value is checked, so "--help --time x" still shows
    // the help.
    if (parser.isSet(helpOption)) {
        parsed.action = ParsedCommandLine::ShowHelp;
        return parsed;
    }
    if (parser.isSet(versionOption)) {
        parsed.action = ParsedCommandLine::ShowVersion;
        return parsed;
    }

    // The values first: in "--format -t 1" the format "-t" is what is wrong, not the "1" left
    // over.
    ScanOptions &options = parsed.options;
    if (parser.isSet(formatOption)) {
        // The list cannot be empty, as parse() fails for an option without its value. The value is
        // copied because the list is a temporary; a reference into it would dangle.
        const QString value = parser.values(formatOption).constLast();
        options.format = formatNamed(value);
        if (!options.format)
            return usageError(
                u"invalid format '%1': give table, tsv, csv, json, jsonl or openmetrics"_s.arg(
                    value));
    }
    if (parser.isSet(timeOption)) {
        const QString value = parser.values(timeOption).constLast();
        const std::optional<std::chrono::milliseconds> time = ParseDuration(value);
        if (!time)
            return usageError(
                u"invalid time '%1': give seconds from 0.001 to 3600, or milliseconds from 1 to "
                u"3600000 with ms (such as 500ms)"_s.arg(value));
        options.listenTime = *time;
    }
    if (parser.isSet(countOption)) {
        const QString value = parser.values(countOption).constLast();
        // Digits only, as for the time: no sign and no blanks.
        static const QRegularExpression digits(u"^[0-9]{1,9}$"_s);
        // Nine digits always fit an int, so toInt cannot overflow. Anything else becomes 0, which
        // the range check refuses.
        const int count = digits.match(value).hasMatch() ? value.toInt() : 0;
        if (count < 1 || count > DeviceTable::MaxDataRows)
            return usageError(u"invalid count '%1': give a number from 1 to %2"_s.arg(value).arg(
                DeviceTable::MaxDataRows));
        options.stopAfter = count;
    }
    // Unlike the options above, repeated ones add up, in the order given and without duplicates:
    // "-i eth0,wlan0 -i eth0" gives eth0 and wlan0. Empty parts are skipped, but a value of commas
    // alone is an error.
    for (const QString &value : parser.values(interfaceOption)) {
        const QStringList names = value.split(u',', Qt::SkipEmptyParts);
        if (names.isEmpty())
            return usageError(u"no adapter named in '%1'"_s.arg(value));
        for (const QString &name : names) {
            if (!options.adapters.contains(name))
                options.adapters.append(name);
        }
    }
    // Targets add up over repeated options as well; an entry that parses but names no target is
    // still an error.
    for (const QString &value : parser.values(targetOption)) {
        const ParsedTargets targets = ParseTargets(value);
        if (!targets.ok())
            return usageError(u"invalid target %1"_s.arg(targets.errorText));
        if (targets.targets.isEmpty())
            return usageError(
                u"no target given in '%1'"_s.arg(ShortVisibleText(value, QuotedEntryLength)));
        options.targets += targets.targets;
    }
    // Each target was checked alone; together they must fit one scan too.
    if (const ParsedTargets all = ParseTargets(TargetsText(options.targets)); !all.ok())
        return usageError(u"too many targets: %1"_s.arg(all.errorText));
    if (parser.isSet(rateOption)) {
        const QString value = parser.values(rateOption).constLast();
        bool ok = false;
        const int rate = value.toInt(&ok);
        // Zero is refused as well; without --rate the default in the options stays.
        if (!ok || rate < 1 || rate > RequestSweep::MaxRate)
            return usageError(
                u"invalid rate '%1': give requests a second from 1 to %2"_s.arg(value).arg(
                    RequestSweep::MaxRate));
        options.rate = rate;
    }
    // Must follow the reading of --time and --format, whose results it compares with the watch
    // options.
    if (const std::optional<QString> error = readWatchOptions(parser, options))
        return usageError(*error);
    options.quiet = parser.isSet(quietOption);
    if (!parser.positionalArguments().isEmpty())
        return usageError(u"unexpected argument '%1'"_s.arg(parser.positionalArguments().first()));
    return parsed;
}

// The caller asks this before it acts on the command line, to stop early when standard output was
// closed at the start.
bool WritesToStandardOutput(const ParsedCommandLine &parsed)
{
    switch (parsed.action) {
    case ParsedCommandLine::ShowHelp:
    case ParsedCommandLine::ShowVersion:
        return true;
    // The usage error goes to standard error, so a closed standard output does not stand in its
    // way.
    case ParsedCommandLine::UsageError:
        return false;
    case ParsedCommandLine::Scan:
        break;
    }
    // A watch prints its events there, whatever it writes into its metrics file.
    const ScanOptions &options = parsed.options;
    // The only scan that needs no standard output is a single one with its metrics going to a
    // named file. An unset format counts as unequal to OpenMetrics, so a plain scan gives true, as
    // do metrics without --output or with "--output -".
    return options.watchInterval || options.format != OutputFormat::OpenMetrics
        || options.outputFile.isEmpty();
}
