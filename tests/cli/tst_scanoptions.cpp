/*
 * Checks the parsing of scan options by tables of input and expected result, calling the parser
 * functions directly rather than running the command. Each _data function fills rows, and its
 * partner runs once per row, fetching the columns by name. Two pairs test ParseDuration and
 * ParseInterval alone; the other four pass a whole argument list to ParseCommandLine and compare
 * the ParsedCommandLine it returns. Rows share no state, so each can be added, removed or run
 * alone. A sentinel in a column, such as -1 or an empty text, tells the partner which checks
 * apply.
 */
#include "cli/scanoptions.h"
#include "table/celltext.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data is not a test but the table of the slot with the same name before the
// suffix, so a pair must be renamed together.
class ScanOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void durations_data();
    void durations();
    void commandLines_data();
    void commandLines();
    void usageErrors_data();
    void usageErrors();
    void targets_data();
    void targets();
    void intervals_data();
    void intervals();
    void watchOptions_data();
    void watchOptions();
};

// Inputs for ParseDuration, which takes 1 ms to 3600 s. A bare number means seconds; the suffixes
// accepted here are "s" and "ms".
void ScanOptionsTest::durations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("milliseconds"); // -1: refused

    QTest::newRow("whole seconds") << u"2"_s << qint64(2000);
    QTest::newRow("fraction") << u"1.5"_s << qint64(1500);
    QTest::newRow("seconds suffix") << u"0.25s"_s << qint64(250);
    QTest::newRow("milliseconds") << u"300ms"_s << qint64(300);
    QTest::newRow("smallest") << u"1ms"_s << qint64(1);
    QTest::newRow("an hour") << u"3600"_s << qint64(3'600'000);
    QTest::newRow("zero") << u"0"_s << qint64(-1);
    QTest::newRow("below a millisecond") << u"0.0004"_s << qint64(-1);
    QTest::newRow("beyond an hour") << u"3601"_s << qint64(-1);
    QTest::newRow("negative") << u"-1"_s << qint64(-1);
    // Minutes are a unit of ParseInterval only: intervals_data() expects "5m" to be accepted
    // there, while the same suffix is refused here.
    QTest::newRow("minutes") << u"1m"_s << qint64(-1);
    QTest::newRow("empty") << QString() << qint64(-1);
    QTest::newRow("blank inside") << u"2 s"_s << qint64(-1);
    // Exactly the range the message gives, before any rounding.
    QTest::newRow("the smallest in seconds") << u"0.001"_s << qint64(1);
    // This is 0.9 ms, which rounding to the nearest millisecond would lift to 1 ms and so into the
    // range. The row fails if the range is checked after rounding.
    QTest::newRow("just below the smallest") << u"0.0009"_s << qint64(-1);
    // The same at the upper end: 3,600,000.4 ms would round down to the permitted 3,600,000.
    QTest::newRow("just beyond an hour") << u"3600.0004"_s << qint64(-1);
    QTest::newRow("an hour in milliseconds") << u"3600000ms"_s << qint64(3'600'000);
    QTest::newRow("a blank before") << u" 2"_s << qint64(-1);
    QTest::newRow("a blank after") << u"2 "_s << qint64(-1);
}

// Compares acceptance first and the value second. A failed QCOMPARE returns from the function, so
// a row that was wrongly refused or accepted never gets to the value.
void ScanOptionsTest::durations()
{
    QFETCH(QString, text);
    QFETCH(qint64, milliseconds);
    const std::optional<std::chrono::milliseconds> duration = ParseDuration(text);
    QCOMPARE(duration.has_value(), milliseconds >= 0);
    // A refused row has no value to read, so the optional is dereferenced only when it holds one.
    if (duration)
        QCOMPARE(duration->count(), milliseconds);
}

// Command lines that must be accepted. Every row gives all the expected options, so the defaults
// are checked wherever an option is left out.
void ScanOptionsTest::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<qint64>("listenMs");
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<QStringList>("adapters");
    QTest::addColumn<int>("format"); // -1: none given

    // The defaults: two seconds of listening, no adapters and no format. A stopAfter of 0 stands
    // for no --count given; it cannot be confused with a typed 0, which usageErrors_data() expects
    // to be refused.
    QTest::newRow("nothing") << QStringList {} << qint64(2000) << 0 << QStringList {} << -1;
    QTest::newRow("long options with =")
        << QStringList {u"--time=0.5"_s, u"--count=3"_s, u"--interface=eth0"_s, u"--format=jsonl"_s}
        << qint64(500) << 3 << QStringList {u"eth0"_s} << int(OutputFormat::JsonLines);
    QTest::newRow("long options apart")
        << QStringList {u"--time"_s, u"250ms"_s, u"--format"_s, u"csv"_s} << qint64(250) << 0
        << QStringList {} << int(OutputFormat::Csv);
    QTest::newRow("short options")
        << QStringList {u"-t"_s, u"5"_s, u"-c1"_s, u"-fjson"_s} << qint64(5000) << 1
        << QStringList {} << int(OutputFormat::Json);
    // Lists split at commas and repeated options are joined in order, and a name given twice keeps
    // its first place: eth0, wlan0, usb0, eth0 becomes eth0, wlan0, usb0.
    QTest::newRow("adapters repeated and by commas")
        << QStringList {u"-i"_s, u"eth0,wlan0"_s, u"--interface=usb0"_s, u"-i"_s, u"eth0"_s}
        << qint64(2000) << 0 << QStringList {u"eth0"_s, u"wlan0"_s, u"usb0"_s} << -1;
    QTest::newRow("the last time counts") << QStringList {u"-t"_s, u"1"_s, u"-t"_s, u"3"_s}
                                          << qint64(3000) << 0 << QStringList {} << -1;
    // Asking for the table is not the same as giving no format: here the optional holds Table, in
    // the first row it is empty.
    QTest::newRow("every format: table") << QStringList {u"-f"_s, u"table"_s} << qint64(2000) << 0
                                         << QStringList {} << int(OutputFormat::Table);
    QTest::newRow("every format: tsv") << QStringList {u"-f"_s, u"tsv"_s} << qint64(2000) << 0
                                       << QStringList {} << int(OutputFormat::TabSeparated);
    // The upper limit of --count is itself accepted; 32768 is refused in usageErrors_data().
    QTest::newRow("the largest count, quiet") << QStringList {u"-q"_s, u"--count=32767"_s}
                                              << qint64(2000) << 32767 << QStringList {} << -1;
}

void ScanOptionsTest::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(qint64, listenMs);
    QFETCH(int, stopAfter);
    QFETCH(QStringList, adapters);
    QFETCH(int, format);

    // The program's name goes first, as in argv, so a row lists only what follows it.
    const ParsedCommandLine parsed = ParseCommandLine(QStringList {u"vantrel-scan"_s} + arguments);
    // Compared before the options, so that a row refused by mistake fails with the parser's own
    // message.
    QCOMPARE(parsed.errorText, QString());
    QCOMPARE(parsed.action, ParsedCommandLine::Scan);
    QCOMPARE(parsed.options.listenTime.count(), listenMs);
    QCOMPARE(parsed.options.stopAfter, stopAfter);
    // The expected value is taken from the arguments rather than from a column. It looks for
    // exactly "-q", so a row that asks for quiet in another spelling would be expected not to be
    // quiet.
    QCOMPARE(parsed.options.quiet, arguments.contains(u"-q"_s));
    QCOMPARE(parsed.options.adapters, adapters);
    QCOMPARE(parsed.options.format.has_value(), format >= 0);
    if (format >= 0)
        QCOMPARE(int(*parsed.options.format), format);
}

// Command lines that do not lead to a scan. Help and version rows leave the words empty, which
// usageErrors() takes to mean that no error text may be given.
void ScanOptionsTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("words"); // in the error text

    QTest::newRow("help") << QStringList {u"--help"_s} << int(ParsedCommandLine::ShowHelp)
                          << QString();
    // The count of 0 comes first and would be a usage error by itself, yet the help is shown and
    // the error text stays empty.
    QTest::newRow("help beats a wrong value") << QStringList {u"--count=0"_s, u"--help"_s}
                                              << int(ParsedCommandLine::ShowHelp) << QString();
    QTest::newRow("version") << QStringList {u"--version"_s} << int(ParsedCommandLine::ShowVersion)
                             << QString();
    QTest::newRow("unknown option")
        << QStringList {u"--colour"_s} << int(ParsedCommandLine::UsageError) << u"colour"_s;
    QTest::newRow("an argument") << QStringList {u"10.0.0.1"_s}
                                 << int(ParsedCommandLine::UsageError) << u"'10.0.0.1'"_s;
    QTest::newRow("no value") << QStringList {u"--time"_s} << int(ParsedCommandLine::UsageError)
                              << u"time"_s;
    QTest::newRow("bad time") << QStringList {u"-t"_s, u"soon"_s}
                              << int(ParsedCommandLine::UsageError) << u"invalid time 'soon'"_s;
    QTest::newRow("count zero") << QStringList {u"-c"_s, u"0"_s}
                                << int(ParsedCommandLine::UsageError) << u"invalid count '0'"_s;
    QTest::newRow("count beyond the table")
        << QStringList {u"-c"_s, u"32768"_s} << int(ParsedCommandLine::UsageError)
        << u"from 1 to 32767"_s;
    // Splitting "," leaves only empty names. They must not pass as an empty list, which is what a
    // command line without -i gives.
    QTest::newRow("empty adapter")
        << QStringList {u"-i"_s, u","_s} << int(ParsedCommandLine::UsageError) << u"no adapter"_s;
    QTest::newRow("bad format") << QStringList {u"-f"_s, u"xml"_s}
                                << int(ParsedCommandLine::UsageError) << u"invalid format 'xml'"_s;
    QTest::newRow("-h") << QStringList {u"-h"_s} << int(ParsedCommandLine::ShowHelp) << QString();
    QTest::newRow("-V") << QStringList {u"-V"_s} << int(ParsedCommandLine::ShowVersion)
                        << QString();
    // "-t" became the format's value: that is what is wrong, not the "1" left over.
    QTest::newRow("an option taken for the format")
        << QStringList {u"--format"_s, u"-t"_s, u"1"_s} << int(ParsedCommandLine::UsageError)
        << u"invalid format '-t'"_s;
    QTest::newRow("time below its range")
        << QStringList {u"--time=0.0009"_s} << int(ParsedCommandLine::UsageError)
        << u"give seconds from 0.001 to 3600"_s;
    // QString::toInt() skips blanks around a number and takes a plus sign, so this row and the
    // next hold only if the text is checked more strictly than that.
    QTest::newRow("count with a blank")
        << QStringList {u"--count= 5"_s} << int(ParsedCommandLine::UsageError)
        << u"invalid count ' 5'"_s;
    QTest::newRow("count with a sign")
        << QStringList {u"--count=+5"_s} << int(ParsedCommandLine::UsageError)
        << u"invalid count '+5'"_s;
    QTest::newRow("bad interval") << QStringList {u"--watch"_s, u"500ms"_s}
                                  << int(ParsedCommandLine::UsageError)
                                  << u"invalid interval '500ms'"_s;
    // Both are 5000 ms. The interval must be strictly longer than the listening time; equal is
    // refused.
    QTest::newRow("interval no longer than the time")
        << QStringList {u"--watch=5s"_s, u"--time=5"_s} << int(ParsedCommandLine::UsageError)
        << u"longer than --time"_s;
    QTest::newRow("gone-after without a watch")
        << QStringList {u"--gone-after=2"_s} << int(ParsedCommandLine::UsageError)
        << u"give --watch"_s;
    QTest::newRow("known without a watch")
        << QStringList {u"--known=devices.json"_s} << int(ParsedCommandLine::UsageError)
        << u"give --watch"_s;
    QTest::newRow("gone-after zero")
        << QStringList {u"-w"_s, u"1m"_s, u"--gone-after=0"_s} << int(ParsedCommandLine::UsageError)
        << u"invalid count of scans '0'"_s;
    QTest::newRow("output without openmetrics")
        << QStringList {u"-f"_s, u"csv"_s, u"-o"_s, u"devices.csv"_s}
        << int(ParsedCommandLine::UsageError) << u"--output FILE is for --format openmetrics"_s;
    QTest::newRow("a watch's metrics to standard output")
        << QStringList {u"-w"_s, u"1m"_s, u"-f"_s, u"openmetrics"_s}
        << int(ParsedCommandLine::UsageError) << u"give --output FILE"_s;
    // "-" means standard output, so naming it does not count as giving a file, and a watch is
    // refused as in the row before.
    QTest::newRow("a watch's metrics to -")
        << QStringList {u"-w"_s, u"1m"_s, u"-f"_s, u"openmetrics"_s, u"-o"_s, u"-"_s}
        << int(ParsedCommandLine::UsageError) << u"give --output FILE"_s;
    // The format is the right one here, so the refusal comes from the empty file name alone.
    QTest::newRow("an empty output file")
        << QStringList {u"-f"_s, u"openmetrics"_s, u"--output="_s}
        << int(ParsedCommandLine::UsageError) << u"--output FILE is for --format openmetrics"_s;
    // Of the formats, table is accepted with a watch, as watchOptions_data() shows, and so is
    // openmetrics when it has a file.
    QTest::newRow("a watch in csv")
        << QStringList {u"-w"_s, u"1m"_s, u"-f"_s, u"csv"_s} << int(ParsedCommandLine::UsageError)
        << u"a watch prints events"_s;
}

void ScanOptionsTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, words);

    const ParsedCommandLine parsed = ParseCommandLine(QStringList {u"vantrel-scan"_s} + arguments);
    QCOMPARE(int(parsed.action), action);
    // Looks for a part of the message only, so that the wording around it may change. The whole
    // text is printed when the part is missing.
    QVERIFY2(parsed.errorText.contains(words), qPrintable(parsed.errorText));
    // Every text contains an empty one, so the check above proves nothing for the help and version
    // rows. This one does: there is an error text exactly when the row expects words.
    QCOMPARE(parsed.errorText.isEmpty(), words.isEmpty());
}

// Inputs for ParseInterval, which takes one second to 24 hours and knows minutes and hours besides
// the units of a duration.
void ScanOptionsTest::intervals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("milliseconds"); // -1: refused

    QTest::newRow("seconds") << u"30s"_s << qint64(30'000);
    QTest::newRow("seconds without unit") << u"90"_s << qint64(90'000);
    QTest::newRow("minutes") << u"5m"_s << qint64(300'000);
    // 1.5 times 60,000 ms is 90,000 ms, the same as the bare "90" above.
    QTest::newRow("fraction of a minute") << u"1.5m"_s << qint64(90'000);
    QTest::newRow("hours") << u"1h"_s << qint64(3'600'000);
    QTest::newRow("shortest") << u"1s"_s << qint64(1000);
    QTest::newRow("milliseconds") << u"1500ms"_s << qint64(1500);
    QTest::newRow("a day") << u"24h"_s << qint64(86'400'000);
    QTest::newRow("below a second") << u"0.9s"_s << qint64(-1);
    QTest::newRow("beyond a day") << u"25h"_s << qint64(-1);
    QTest::newRow("days") << u"1d"_s << qint64(-1);
    QTest::newRow("negative") << u"-5m"_s << qint64(-1);
    QTest::newRow("empty") << QString() << qint64(-1);
}

void ScanOptionsTest::intervals()
{
    QFETCH(QString, text);
    QFETCH(qint64, milliseconds);
    const std::optional<std::chrono::milliseconds> interval = ParseInterval(text);
    QCOMPARE(interval.has_value(), milliseconds >= 0);
    if (interval)
        QCOMPARE(interval->count(), milliseconds);
}

// Watch and output options that must be accepted. The goneAfter column is 3 wherever --gone-after
// is not given, even in rows without a watch.
void ScanOptionsTest::watchOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<qint64>("intervalMs"); // -1: no watch
    QTest::addColumn<int>("goneAfter");
    QTest::addColumn<QString>("known");
    QTest::addColumn<QString>("output");

    QTest::newRow("a watch with the defaults")
        << QStringList {u"--watch"_s, u"30s"_s} << qint64(30'000) << 3 << QString() << QString();
    QTest::newRow("every watch option")
        << QStringList {u"-w5m"_s,
                        u"--gone-after=5"_s,
                        u"--known"_s,
                        u"devices.json"_s,
                        u"-f"_s,
                        u"openmetrics"_s,
                        u"--output=/run/scan.prom"_s}
        << qint64(300'000) << 5 << u"devices.json"_s << u"/run/scan.prom"_s;
    QTest::newRow("the metrics of one scan")
        << QStringList {u"-f"_s, u"openmetrics"_s, u"-o"_s, u"scan.prom"_s} << qint64(-1) << 3
        << QString() << u"scan.prom"_s;
    // As GNU tools read it: standard output; "./-" is a file of that name.
    QTest::newRow("the metrics to -") << QStringList {u"-f"_s, u"openmetrics"_s, u"-o"_s, u"-"_s}
                                      << qint64(-1) << 3 << QString() << QString();
    QTest::newRow("the metrics into ./-")
        << QStringList {u"-f"_s, u"openmetrics"_s, u"--output=./-"_s} << qint64(-1) << 3
        << QString() << u"./-"_s;
    QTest::newRow("a watch as readable lines")
        << QStringList {u"-w"_s, u"1m"_s, u"-f"_s, u"table"_s} << qint64(60'000) << 3 << QString()
        << QString();
}

void ScanOptionsTest::watchOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(qint64, intervalMs);
    QFETCH(int, goneAfter);
    QFETCH(QString, known);
    QFETCH(QString, output);

    const ParsedCommandLine parsed = ParseCommandLine(QStringList {u"vantrel-scan"_s} + arguments);
    QCOMPARE(parsed.errorText, QString());
    QCOMPARE(parsed.options.watchInterval.has_value(), intervalMs >= 0);
    // Without a watch the optional is empty and there is no interval to read.
    if (intervalMs >= 0)
        QCOMPARE(parsed.options.watchInterval->count(), intervalMs);
    QCOMPARE(parsed.options.goneAfter, goneAfter);
    QCOMPARE(parsed.options.knownFile, known);
    QCOMPARE(parsed.options.outputFile, output);
}

// Targets and rates, good and bad in one table. Rows with words are refused, and their targets and
// rate are only fillers.
void ScanOptionsTest::targets_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("targets"); // as TargetsText gives them; empty: a usage error
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("words"); // in the error text

    // An empty targets column is not an error by itself: with no --target the command line is
    // still accepted, at the default rate of 10000.
    QTest::newRow("none") << QStringList {} << QString() << 10000 << QString();
    QTest::newRow("repeated and by commas, in their order")
        << QStringList {u"--target"_s, u"10.20.0.0/22,10.20.5.255"_s,
                        u"--target=10.20.0.10-10.20.0.99"_s}
        << u"10.20.0.0/22, 10.20.5.255, 10.20.0.10-10.20.0.99"_s << 10000 << QString();
    QTest::newRow("a rate") << QStringList {u"--target=10.20.0.0/16"_s, u"--rate"_s, u"500"_s}
                            << u"10.20.0.0/16"_s << 500 << QString();
    // The first entry is good; the message must name the one that is not, rather than the whole
    // list.
    QTest::newRow("a bad target is named")
        << QStringList {u"--target=10.20.0.1,printers"_s} << QString() << 0
        << u"invalid target 'printers': no IPv4 address"_s;
    QTest::newRow("a block too large is named")
        << QStringList {u"--target"_s, u"10.0.0.0/8"_s} << QString() << 0
        << u"invalid target '10.0.0.0/8': the block holds 16,777,216 addresses"_s;
    QTest::newRow("loopback") << QStringList {u"--target=127.0.0.1"_s} << QString() << 0
                              << u"'127.0.0.1': loopback"_s;
    QTest::newRow("an empty target")
        << QStringList {u"--target="_s} << QString() << 0 << u"no target given in ''"_s;
    // The words go to a terminal: an entry is quoted short, and what it hides shows.
    QTest::newRow("a long target that commands the terminal")
        << QStringList {u"--target=\x1b]0;owned\x07"_s + QString(500, u'x')} << QString() << 0
        << u"invalid target '\\x1B]0;owned\\x07"_s + QString(43, u'x')
            + u"\u2026' (510 characters): no IPv4 address"_s;
    // All three entries are blank once split at the commas. The message escapes the line separator
    // and the tab but leaves the plain space as it is.
    QTest::newRow("only blanks, one a line separator")
        << QStringList {u"--target= ,\u2028,\t"_s} << QString() << 0
        << u"no target given in ' ,\\u2028,\\x09'"_s;
    QStringList seventeenBlocks;
    for (int block = 0; block < 17; ++block)
        seventeenBlocks << u"--target=10.%1.0.0-10.%1.255.255"_s.arg(block);
    QTest::newRow("more than one scan asks, over several options")
        << seventeenBlocks << QString() << 0 << u"too many targets"_s;
    QTest::newRow("rate zero") << QStringList {u"--rate=0"_s} << QString() << 0
                               << u"invalid rate '0'"_s;
    QTest::newRow("rate past the most")
        << QStringList {u"--rate=1000001"_s} << QString() << 0 << u"from 1 to 1000000"_s;
    QTest::newRow("rate in words")
        << QStringList {u"--rate=fast"_s} << QString() << 0 << u"invalid rate 'fast'"_s;
}

// The words decide which half runs: with them the row must be refused, without them it must be
// accepted and its targets and rate are compared.
void ScanOptionsTest::targets()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, targets);
    QFETCH(int, rate);
    QFETCH(QString, words);

    const ParsedCommandLine parsed = ParseCommandLine(QStringList {u"vantrel-scan"_s} + arguments);
    if (!words.isEmpty()) {
        QCOMPARE(int(parsed.action), int(ParsedCommandLine::UsageError));
        QVERIFY2(parsed.errorText.contains(words), qPrintable(parsed.errorText));
        // Goes through the whole message, not just the expected words, so that no raw character
        // from a target can slip in beside its escaped form.
        QVERIFY2(std::none_of(parsed.errorText.begin(), parsed.errorText.end(),
                              [](QChar c) { return IsHiddenCharacter(c.unicode()); }),
                 qPrintable(parsed.errorText));
        return;
    }
    QVERIFY2(parsed.errorText.isEmpty(), qPrintable(parsed.errorText));
    QCOMPARE(int(parsed.action), int(ParsedCommandLine::Scan));
    // Compared as text, so a failure shows both lists in a readable form.
    QCOMPARE(TargetsText(parsed.options.targets), targets);
    QCOMPARE(parsed.options.rate, rate);
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ScanOptionsTest)
#include "tst_scanoptions.moc"
