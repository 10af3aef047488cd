// vantrel-bench-startup: from process start to the window first shown (exposed), and the
// peak memory, of the scanner against a minimal Qt Widgets program that shows an empty window
// of the same size. Both run offscreen, alternately, each in a process of its own: this
// program starts itself with --probe. Writes the figures as JSON to --output.

#include "benchfigures.h"
#include "benchoptions.h"
#include "benchreport.h"
#include "udpserve.h"

#include <QApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;
using BenchFigures::atMost;
using BenchFigures::median;

namespace {

// Sees the first Expose event of any window; the time since the process was started is taken
// then, and the peak memory once the first paint has settled.
class ExposeWatch : public QObject
{
public:
    explicit ExposeWatch(qint64 startedAt)
        : m_startedAt(startedAt)
    { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && m_exposedAfterNs < 0) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isExposed()) {
                m_exposedAfterNs = BenchFigures::monotonicNanoseconds() - m_startedAt;
                QTimer::singleShot(200, this, [this] {
                    const QJsonObject result {
                        {u"exposedMs"_s, double(m_exposedAfterNs) / 1e6},
                        {u"peakKiB"_s, BenchFigures::peakMemoryKiB().value_or(0)},
                    };
                    QTextStream(stdout)
                        << QJsonDocument(result).toJson(QJsonDocument::Compact) << Qt::endl;
                    QCoreApplication::quit();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    qint64 m_startedAt;
    qint64 m_exposedAfterNs = -1;
};

int probe(int argc, char *argv[], const QString &kind, qint64 startedAt)
{
    QApplication app(argc, argv);
    ExposeWatch watch(startedAt);
    app.installEventFilter(&watch);
    std::unique_ptr<QWidget> window;
    if (kind == u"scanner"_s) {
        // As the scanner's main() does.
        QApplication::setApplicationName(u"vantrel-scanner"_s);
        QApplication::setDesktopFileName(u"vantrel-scanner"_s);
        window = std::make_unique<UDPServe>();
    } else {
        window = std::make_unique<QWidget>();
        window->resize(826, 561);
    }
    window->show();
    return app.exec();
}

QJsonObject runProbe(const QString &kind)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 startedAt = BenchFigures::monotonicNanoseconds();
    process.start(QCoreApplication::applicationFilePath(),
                  {u"--probe"_s, kind, u"--started-at"_s, QString::number(startedAt)});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {{u"error"_s, u"the %1 probe did not end"_s.arg(kind)}};
    }
    const QJsonDocument result
        = QJsonDocument::fromJson(process.readAllStandardOutput().trimmed().split('\n').last());
    if (!result.isObject())
        return {{u"error"_s, u"the %1 probe printed no result"_s.arg(kind)}};
    return result.object();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A probe: --probe KIND --started-at NANOSECONDS, read before any Qt object exists.
    if (argc == 5 && qstrcmp(argv[1], "--probe") == 0 && qstrcmp(argv[3], "--started-at") == 0)
        return probe(argc, argv, QString::fromLatin1(argv[2]), QByteArray(argv[4]).toLongLong());

    QCoreApplication app(argc, argv);
    const BenchOptions options
        = ParseBenchOptions(app, u"Start-up: the scanner against a minimal program."_s,
                            u"startup.json"_s, 10, u"Runs of each program."_s);
    if (qEnvironmentVariable("VANTREL_PRIVATE_NETWORK") != u"1"_s) {
        QTextStream(stderr) << "not inside the private network: the scanner broadcasts at "
                               "start; run through tools/private-network (bench/run does)"
                            << Qt::endl;
        return 1;
    }
    const int repeats = options.repeats;

    QList<double> times[2];
    QList<double> peaks[2];
    const QStringList kinds {u"minimal"_s, u"scanner"_s};
    bool ranAll = true;
    for (int run = 0; run < repeats; ++run) {
        for (int k = 0; k < 2; ++k) {
            const QJsonObject result = runProbe(kinds[k]);
            if (result.contains(u"error"_s)) {
                QTextStream(stderr) << result.value(u"error"_s).toString() << Qt::endl;
                ranAll = false;
                continue;
            }
            times[k].append(result.value(u"exposedMs"_s).toDouble());
            peaks[k].append(result.value(u"peakKiB"_s).toDouble());
        }
    }

    BenchReport report(u"startup"_s, u"Start-up: scanner against a minimal Qt Widgets program"_s);
    report.setInfo(u"repeats"_s, repeats);
    report.addTable(
        u"From starting the process to the first Expose event of its window, and VmHWM 200 ms "
        u"later; medians of %1 runs, the two programs alternating, both offscreen in the "
        u"private network. Minimal: QApplication and an empty 826x561 QWidget."_s.arg(repeats),
        {{u"program"_s, u"program"_s},
         {u"exposedMs"_s, u"to exposed ms"_s, 1},
         {u"exposedMaxMs"_s, u"max ms"_s, 1},
         {u"peakKiB"_s, u"peak KiB"_s},
         {u"timeRatio"_s, u"time x minimal"_s, 2},
         {u"peakRatio"_s, u"peak x minimal"_s, 2}});
    const double minimalTime = median(times[0]);
    const double minimalPeak = median(peaks[0]);
    for (int k = 0; k < 2; ++k) {
        report.addRow(
            {{u"program"_s, kinds[k] == u"scanner"_s ? u"scanner"_s : u"minimal program"_s},
             {u"exposedMs"_s, median(times[k])},
             {u"exposedMaxMs"_s, BenchFigures::maximum(times[k])},
             {u"peakKiB"_s, median(peaks[k])},
             {u"timeRatio"_s, minimalTime > 0 ? median(times[k]) / minimalTime : 0},
             {u"peakRatio"_s, minimalPeak > 0 ? median(peaks[k]) / minimalPeak : 0}});
    }
    report.addGoal(
        u"time to exposed at most 1.3x the minimal program's (%1 ms)"_s.arg(minimalTime, 0, 'f', 1),
        atMost(median(times[1]), 1.3 * minimalTime, u" ms"_s));
    report.addGoal(u"peak memory at most 1.3x the minimal program's (%1 KiB)"_s.arg(minimalPeak),
                   atMost(median(peaks[1]), 1.3 * minimalPeak, u" KiB"_s, 0));

    report.print();
    if (const QString error = report.write(options.output); !error.isEmpty()) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    return ranAll ? report.exitCode() : 1;
}
