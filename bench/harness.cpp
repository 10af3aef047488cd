/*
 * Takes a benchmark from its command line to its exit code, and runs and measures its trials.
 * run() hands a Report to the benchmark's body, which can start trials through runTrial(); each
 * call waits for its process to end. A trial's figures come back as the last line of its standard
 * output, so it may print other lines before that one. The clock and /proc readers take their
 * figures afresh at each call.
 */
#include "harness.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <numeric>

using namespace Qt::StringLiterals;

namespace Bench {

int run(const QCoreApplication &app, const Benchmark &benchmark,
        const std::function<void(Report &report, int trials)> &body)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(benchmark.title);
    parser.addHelpOption();
    const QCommandLineOption outputOption(u"output"_s, u"The JSON file."_s, u"PATH"_s,
                                          benchmark.name + u".json"_s);
    const QCommandLineOption trialsOption(u"trials"_s, u"Trials of each case."_s, u"N"_s,
                                          QString::number(benchmark.defaultTrials));
    parser.addOptions({outputOption, trialsOption});
    // process() itself ends the program for --help or an unknown option, so the help can be read
    // outside the private network too.
    parser.process(app);
    if (benchmark.sendsDatagrams && qEnvironmentVariable("VANTREL_PRIVATE_NETWORK") != u"1"_s) {
        QTextStream(stderr) << benchmark.name
                            << u": not inside the private network: run it through "
                               u"tools/private-network (bench/run does)"_s
                            << Qt::endl;
        return 1;
    }
    // toInt() gives 0 for text that is no number, so abc, 0 and -3 each run one trial.
    const int trials = std::max(1, parser.value(trialsOption).toInt());

    Report report(benchmark.name, benchmark.title);
    report.setInfo(u"trials"_s, trials);
    body(report, trials);
    report.print();
    // Printing comes first, so a path that cannot be written still leaves the figures on the
    // terminal. The exit code is then 1, whatever the goals say.
    if (const QString error = report.write(parser.value(outputOption)); !error.isEmpty()) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    return report.exitCode();
}

QString trialProgram()
{
    return QCoreApplication::applicationDirPath() + u"/vantrel-bench-trial"_s;
}

QJsonObject runTrial(const QString &program, const QStringList &arguments, int timeoutSeconds)
{
    const QString described = u"%1 %2"_s.arg(program.section(u'/', -1), arguments.join(u' '));
    QProcess trial;
    trial.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    trial.start(program, arguments);
    if (!trial.waitForFinished(timeoutSeconds * 1000)) {
        trial.kill();
        trial.waitForFinished();
        return {{u"error"_s, u"the trial %1 did not end"_s.arg(described)}};
    }
    // Taken before the output is read and parsed, so that this work does not count towards the
    // trial's end.
    const qint64 exitedAt = nowNs();
    const QList<QByteArray> lines = trial.readAllStandardOutput().trimmed().split('\n');
    // split() gives one empty item for empty output, so last() has something to return; parsing
    // that item fails, and the check below turns it into an error.
    const QJsonDocument result = QJsonDocument::fromJson(lines.last());
    if (!result.isObject())
        return {{u"error"_s, u"the trial %1 printed no result"_s.arg(described)}};
    QJsonObject object = result.object();
    if (object.contains(u"error"_s))
        object[u"error"_s] = u"%1: %2"_s.arg(described, object.value(u"error"_s).toString());
    object.insert(u"exitedAtNs"_s, exitedAt);
    return object;
}

void printResult(const QJsonObject &result)
{
    QTextStream(stdout) << QJsonDocument(result).toJson(QJsonDocument::Compact) << Qt::endl;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    // Sorting reorders the list, hence the parameter by value. For 1, 2, 3, 4 middle is 2 and the
    // result (2 + 3) / 2 = 2.5; for 1, 2, 3 middle is 1 and the result 2.
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double maximum(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
}

namespace {

qint64 clockNs(clockid_t clock)
{
    timespec now {};
    ::clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// /proc files report no size: read to the end, then cut into lines.
QList<QByteArray> procLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n');
}

} // namespace

qint64 nowNs()
{
    return clockNs(CLOCK_MONOTONIC);
}

qint64 threadCpuNs()
{
    return clockNs(CLOCK_THREAD_CPUTIME_ID);
}

qint64 memoryKiB(const char *field, qint64 pid)
{
    // The colon keeps a field from matching a longer name that starts alike. From a line such as
    // "VmRSS:   51200 kB" the rest is trimmed and cut at the space, which leaves 51200.
    const QByteArray prefix = QByteArray(field) + ':';
    const QString process = pid > 0 ? QString::number(pid) : u"self"_s;
    for (const QByteArray &line : procLines(u"/proc/%1/status"_s.arg(process))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

bool resetPeakMemory(qint64 pid)
{
    QFile file(u"/proc/%1/clear_refs"_s.arg(pid > 0 ? QString::number(pid) : u"self"_s));
    // 5: the peak resident memory becomes the resident memory now.
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

} // namespace Bench
