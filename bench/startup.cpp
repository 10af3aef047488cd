// vantrel-bench-startup: from process start to the window first shown (exposed), and the
// peak memory, of the scanner against a minimal Qt Widgets program that shows an empty window
// of the same size. Both run offscreen, in turn, each in a process of its own: this program
// starts itself with --probe.

#include "harness.h"
#include "window/udpserve.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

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
        auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Expose && !m_seen && window && window->isExposed()) {
            m_seen = true;
            const double exposedMs = double(Bench::nowNs() - m_startedAt) / 1e6;
            QTimer::singleShot(200, this, [exposedMs] {
                Bench::printResult(
                    {{u"exposedMs"_s, exposedMs}, {u"peakKiB"_s, Bench::memoryKiB("VmHWM")}});
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    qint64 m_startedAt;
    bool m_seen = false;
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

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A probe: --probe KIND --started-at NANOSECONDS, read before any Qt object exists.
    if (argc == 5 && qstrcmp(argv[1], "--probe") == 0 && qstrcmp(argv[3], "--started-at") == 0)
        return probe(argc, argv, QString::fromLatin1(argv[2]), QByteArray(argv[4]).toLongLong());

    QCoreApplication app(argc, argv);
    const Bench::Benchmark benchmark {
        u"startup"_s, u"Start-up: scanner against a minimal Qt Widgets program"_s, 10};
    return Bench::run(app, benchmark, [](Report &report, int trials) {
        const QList<std::pair<QString, QString>> kinds {{u"minimal"_s, u"minimal program"_s},
                                                        {u"scanner"_s, u"scanner"_s}};
        Bench::Trials results[2];
        for (int trial = 0; trial < trials; ++trial) {
            for (int k = 0; k < 2; ++k) {
                results[k].add(Bench::runTrial(QCoreApplication::applicationFilePath(),
                                               {u"--probe"_s, kinds[k].first, u"--started-at"_s,
                                                QString::number(Bench::nowNs())},
                                               60),
                               report);
            }
        }
        report.addTable(
            u"From starting the process to the first Expose event of its window, and VmHWM "
            u"200 ms later; medians of %1 trials, the two programs in turn, both offscreen in "
            u"the private network. Minimal: QApplication and an empty 826x561 QWidget."_s.arg(
                trials),
            {{u"program"_s, u"program"_s},
             {u"exposedMs"_s, u"to exposed ms"_s, 1},
             {u"exposedMaxMs"_s, u"max ms"_s, 1},
             {u"peakKiB"_s, u"peak KiB"_s},
             {u"timeRatio"_s, u"time x minimal"_s, 2},
             {u"peakRatio"_s, u"peak x minimal"_s, 2}});
        const double minimalTime = results[0].median(u"exposedMs"_s);
        const double minimalPeak = results[0].median(u"peakKiB"_s);
        for (int k = 0; k < 2; ++k) {
            const double time = results[k].median(u"exposedMs"_s);
            const double peak = results[k].median(u"peakKiB"_s);
            report.addRow({{u"program"_s, kinds[k].second},
                           {u"exposedMs"_s, time},
                           {u"exposedMaxMs"_s, results[k].maximum(u"exposedMs"_s)},
                           {u"peakKiB"_s, peak},
                           {u"timeRatio"_s, minimalTime > 0 ? time / minimalTime : 0},
                           {u"peakRatio"_s, minimalPeak > 0 ? peak / minimalPeak : 0}});
        }
        report.addGoal(u"time to exposed at most 1.3x the minimal program's (%1 ms)"_s.arg(
                           minimalTime, 0, 'f', 1),
                       results[1].median(u"exposedMs"_s), 1.3 * minimalTime, u" ms"_s);
        report.addGoal(
            u"peak memory at most 1.3x the minimal program's (%1 KiB)"_s.arg(minimalPeak),
            results[1].median(u"peakKiB"_s), 1.3 * minimalPeak, u" KiB"_s, 0);
    });
}
