// vantrel-bench-sweep: a sweep of 10.89.0.0/16, 65,534 requests, with 10,000 simulated devices
// answering behind the router (tools/private-network --routed --routed-hosts 10000): the pace
// as sent, the answers lost at a stock desktop's receive buffer, the time from the first
// request to the last row, the command's CPU time and peak memory; then the window sweeping the
// same block, and a click on Refresh during its sweep.

#include "harness.h"
#include "sweepwatch.h"

#include "discovery/endpoint/udpendpoint.h"
#include "scan/requestsweep.h"
#include "window/picturebutton.h"
#include "window/udpserve.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Requests is a /16 without its first and last address: 65,536 - 2. Rate is not passed to
// vantrel-scan; it is only what the measured pace is compared with, so it has to match the
// command's default.
constexpr int Devices = 10'000;
constexpr int Requests = 65'534;
constexpr int Rate = 10'000;
constexpr int Clicks = 5;

QString deviceAddress(int index)
{
    const quint32 address = (10u << 24 | 89u << 16 | 1u << 8 | 1u) + quint32(index);
    return u"%1.%2.%3.%4"_s.arg(address >> 24)
        .arg(address >> 16 & 0xff)
        .arg(address >> 8 & 0xff)
        .arg(address & 0xff);
}

// Runs the event loop until `done` holds or `boundMs` have passed.
template<typename Condition> bool waitFor(Condition done, int boundMs)
{
    // The event loop is pumped in slices of at most 5 ms, and processEvents returns at once when
    // nothing is pending, so this polls without sleeping. The condition is called again for the
    // result, so it must give the same answer when asked twice; a condition met during the last
    // slice still counts.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The simulator answering as the 10,000 hosts behind the router.
QString startDevices(QProcess &simulator, const QTemporaryDir &folder)
{
    QFile list(folder.filePath(u"devices"_s));
    if (!list.open(QIODevice::WriteOnly))
        return u"cannot write the list of devices"_s;
    // The index makes each device distinct: its high and low byte end the MAC address, and 100000
    // + i serves as both the fourth field and the name. Device 9,999 (0x270f) gets
    // 02:56:00:00:27:0f and 109999.
    for (int i = 0; i < Devices; ++i)
        list.write(u"%1,02:56:00:00:%2:%3,1.0,%4,Routed device %4\n"_s.arg(deviceAddress(i))
                       .arg(i >> 8, 2, 16, QLatin1Char('0'))
                       .arg(i & 0xff, 2, 16, QLatin1Char('0'))
                       .arg(100000 + i)
                       .toUtf8());
    // Closing flushes the list to disk; the simulator, started below, could otherwise read it cut
    // short.
    list.close();
    // Its lines go to a file: a pipe that nobody reads would stop it at the first burst of them.
    const QString log = folder.filePath(u"simulator.log"_s);
    simulator.setStandardOutputFile(log);
    // Appending lets both channels share one file without the error output truncating what is
    // already there.
    simulator.setStandardErrorFile(log, QIODevice::Append);
    // Runs in the child between fork and exec: the kernel then sends it SIGTERM when this program
    // dies, so a crashed benchmark leaves no simulator behind. The setting outlives exec, and
    // nsenter replaces itself with the simulator, so this signal and the terminate() at the end of
    // main reach the simulator itself.
    simulator.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    simulator.start(u"nsenter"_s,
                    {u"--net="_s + qEnvironmentVariable("VANTREL_ROUTED_NETNS"), u"--"_s,
                     qEnvironmentVariable("VANTREL_TOOLS_DIR") + u"/vantrel-device-sim"_s,
                     u"--hosts"_s, u"10.89.0.0/16"_s, u"--devices"_s, list.fileName()});
    QFile output(log);
    const bool listening = waitFor(
        [&] {
            // A simulator that has ended also stops the wait, instead of using up the 30 s; the
            // check after the wait tells that case from real listening. The log is opened afresh
            // on each poll, and only its first 4,096 bytes are searched.
            if (simulator.state() == QProcess::NotRunning || !output.open(QIODevice::ReadOnly))
                return simulator.state() == QProcess::NotRunning;
            const bool found = output.read(4096).contains("listening on");
            output.close();
            return found;
        },
        30000);
    if (!listening || simulator.state() == QProcess::NotRunning) {
        output.open(QIODevice::ReadOnly);
        return u"the simulator did not start: "_s + QString::fromUtf8(output.read(4096));
    }
    return {};
}

// User and system time of the children that have ended and been waited for; a running child, such
// as the simulator during the trials, adds nothing. With 1.5 s user and 0.25 s system this is 1 *
// 1,000,000,000 + 750,000 * 1,000 = 1,750,000,000 ns.
qint64 childrenCpuNs()
{
    rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1'000'000'000
        + (qint64(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000;
}

// One run of vantrel-scan --target 10.89.0.0/16 at the stock buffer.
QJsonObject commandSweep()
{
    // The watch has to exist before the command starts, or the first requests would leave
    // uncounted.
    SweepWatch watch;
    if (!watch.isWatching())
        return {{u"error"_s, u"cannot watch scan0"_s}};
    QProcess command;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The preload goes into the command's environment alone, so this program's own sockets keep
    // their buffers.
    environment.insert(u"LD_PRELOAD"_s, qEnvironmentVariable("VANTREL_RECEIVE_BUFFER_PRELOAD"));
    environment.insert(u"VANTREL_STOCK_BUFFER"_s, u"1"_s);
    command.setProcessEnvironment(environment);
    // The total so far is subtracted once the command has ended, which leaves the CPU time of this
    // one run.
    const qint64 cpuBefore = childrenCpuNs();
    command.start(qEnvironmentVariable("VANTREL_TOOLS_DIR") + u"/vantrel-scan"_s,
                  {u"--target"_s, u"10.89.0.0/16"_s, u"--time"_s, u"2"_s, u"--format"_s, u"tsv"_s});
    QFile status(u"/proc/%1/status"_s.arg(command.processId()));
    qint64 peakKiB = 0;
    qint64 rows = 0;
    qint64 lastRow = 0;
    while (command.state() != QProcess::NotRunning) {
        // Besides waiting for rows, this call lets QProcess notice the command's end, as no event
        // loop runs here; without it the state would not change and the loop would not end. The
        // 100 ms bound keeps the memory reading going while no rows come.
        command.waitForReadyRead(100);
        const qint64 now = Bench::nowNs();
        // Rows are counted by their line ends, so a row split over two reads counts once, when its
        // end arrives. The time kept is that of the read that brought the newest row.
        if (const qint64 more = command.readAllStandardOutput().count('\n'); more > 0) {
            rows += more;
            lastRow = now;
        }
        // The status file disappears with the process, so it is read while the command runs. VmHWM
        // is itself a peak, so a rise between two readings is not missed; only growth after the
        // last reading is.
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    peakKiB = qMax(peakKiB, line.mid(6).trimmed().split(' ').value(0).toLongLong());
            }
            status.close();
        }
    }
    command.waitForFinished(70000);
    rows += command.readAllStandardOutput().count('\n');
    const QByteArray errors = command.readAllStandardError();
    // Let the watch see the last packets it was handed.
    QThread::msleep(50);
    // A rate and a duration need at least two packets.
    if (watch.count() < 2)
        return {{u"error"_s, u"no sweep left through scan0"_s}};

    // Times from the watch and from Bench::nowNs() are subtracted from each other, so both must
    // use the same clock. Lost relies on one line for each device: 9,988 lines give 12 lost.
    return {{u"requests"_s, watch.count()},
            {u"rate"_s, watch.rate()},
            {u"sweepS"_s, double(watch.lastNs() - watch.firstNs()) / 1e9},
            {u"rows"_s, rows},
            {u"lost"_s, Devices - rows},
            {u"firstToLastRowMs"_s, double(lastRow - watch.firstNs()) / 1e6},
            {u"cpuMs"_s, double(childrenCpuNs() - cpuBefore) / 1e6},
            {u"peakKiB"_s, peakKiB},
            {u"exitCode"_s, command.exitCode()},
            {u"warnings"_s, QString::fromUtf8(errors).simplified()}};
}

// The window sweeping the block, with Clicks clicks on Refresh, each once its sweep has sent
// 5,000 requests, while the answers come: the time from each click to its Rescan done.
QList<double> windowClicks(QString &error, double &closeMs)
{
    const QTemporaryDir config;
    // Set before the window is created, so that it finds the targets file written here and not the
    // user's own settings. The temporary folder is declared before the window and so outlives it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QDir().mkpath(config.filePath(u"vantrel-scanner"_s));
    QFile targets(config.filePath(u"vantrel-scanner/targets"_s));
    if (!targets.open(QIODevice::WriteOnly) || targets.write("10.89.0.0/16\n") < 0) {
        error = u"cannot write the window's targets"_s;
        return {};
    }
    targets.close();
    // Held by pointer so that the window can be destroyed at a chosen moment, inside the timed
    // part at the end.
    auto owned = std::make_unique<UDPServe>();
    UDPServe &window = *owned;
    window.UDPPeerA->setRequestedReceiveBufferSize(Bench::StockRequest);
    window.show();
    QList<double> latencies;
    for (int click = 0; click < Clicks; ++click) {
        // This relies on each Refresh starting the count again; if it went on from the old sweep,
        // the next click would be posted at once and not in the middle of a sweep.
        if (!waitFor([&] { return window.sweep()->sentCount() >= 5'000; }, 60000)) {
            error = u"the window's sweep did not reach 5,000 requests"_s;
            return latencies;
        }
        // Text appearing in Text2 is taken as the sign that the Rescan is done, so the old text
        // must go before the click; left there, it would end the wait immediately.
        window.Text2->clear();
        const qint64 posted = Bench::nowNs();
        QWidget *const button = window.cmdRefresh;
        const QPointF centre = QRectF(button->rect()).center();
        const QPointF global = button->mapToGlobal(centre);
        // Posted, not sent, so the click queues behind the window thread's other events and the
        // latency includes that delay. The buttons are those held after each event: the left one
        // at the press, none at the release. The event queue takes ownership, hence release().
        for (const auto &[type, buttons] : {std::pair {QEvent::MouseButtonPress, Qt::LeftButton},
                                            std::pair {QEvent::MouseButtonRelease, Qt::NoButton}}) {
            QCoreApplication::postEvent(button,
                                        std::make_unique<QMouseEvent>(type, centre, global,
                                                                      Qt::LeftButton, buttons,
                                                                      Qt::NoModifier)
                                            .release());
        }
        if (!waitFor([&] { return !window.Text2->text().isEmpty(); }, 60000)) {
            error = u"a click on Refresh was not served"_s;
            return latencies;
        }
        latencies.append(double(Bench::nowNs() - posted) / 1e6);
    }
    // Then closed during a sweep: until the window is gone, its port free.
    if (!waitFor([&] { return window.sweep()->sentCount() >= 5'000; }, 60000)) {
        error = u"the window's last sweep did not reach 5,000 requests"_s;
        return latencies;
    }
    // Both steps are timed, as close() alone leaves the object alive; reset() runs the destructor.
    // On an earlier return closeMs keeps the caller's value.
    const qint64 closing = Bench::nowNs();
    window.close();
    owned.reset();
    closeMs = double(Bench::nowNs() - closing) / 1e6;
    return latencies;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const Bench::Benchmark benchmark {
        u"sweep"_s, u"Sweep: a /16 behind a router, 10,000 devices answering"_s, 3};
    return Bench::run(app, benchmark, [](Report &report, int trials) {
        // The folder is declared before the process and so is destroyed after it, which keeps the
        // device list and the log in place while the simulator runs.
        QTemporaryDir folder;
        QProcess simulator;
        if (const QString error = startDevices(simulator, folder); !error.isEmpty()) {
            report.addError(error);
            return;
        }
        report.addTable(
            u"vantrel-scan --target 10.89.0.0/16 --time 2 at the default rate of 10,000 a second, "
            u"its receive buffers capped as on a stock desktop (212,992 bytes asked, 425,984 "
            u"granted each); requests counted as they leave scan0, the pace from the system's "
            u"stamps of request 101 to the last, rows as they are printed; "
            u"lost: devices without a row; CPU: the command's user and system time."_s,
            {{u"trial"_s, u"trial"_s},
             {u"requests"_s, u"requests"_s},
             {u"rate"_s, u"per second"_s, 0},
             {u"sweepS"_s, u"sweep s"_s, 3},
             {u"rows"_s, u"rows"_s},
             {u"lost"_s, u"lost"_s},
             {u"firstToLastRowMs"_s, u"first request to last row ms"_s, 0},
             {u"cpuMs"_s, u"CPU ms"_s, 0},
             {u"peakKiB"_s, u"peak KiB"_s}});
        Bench::Trials results;
        double worstPaceError = 0;
        double lost = 0;
        for (int trial = 1; trial <= trials; ++trial) {
            QJsonObject result = commandSweep();
            results.add(result, report);
            // A failed trial has no figures, so it gets no row and does not enter the pace or the
            // loss.
            if (result.contains(u"error"_s))
                continue;
            QJsonObject row = result;
            row.insert(u"trial"_s, trial);
            report.addRow(row);
            if (const QString warnings = result.value(u"warnings"_s).toString();
                !warnings.isEmpty())
                report.addNote(u"trial %1 warned: %2"_s.arg(trial).arg(warnings));
            // A wrong count is reported as an error, but the trial's row and figures still stand.
            if (result.value(u"requests"_s).toInteger() != Requests)
                report.addError(u"trial %1 sent %2 requests, not %3"_s.arg(trial)
                                    .arg(result.value(u"requests"_s).toInteger())
                                    .arg(Requests));
            // The deviation counts in both directions, and the worst trial is kept: 9,800 a second
            // is |9,800 - 10,000| / 10,000 * 100 = 2 %.
            worstPaceError = std::max(
                worstPaceError, std::abs(result.value(u"rate"_s).toDouble() - Rate) / Rate * 100);
            // Summed over the trials, not averaged, so a single lost answer in one trial exceeds
            // the limit of 0.
            lost += result.value(u"lost"_s).toDouble();
        }

        QString error;
        // Stays not-a-number unless the window was closed and timed, so a missing measurement does
        // not read as 0 ms.
        double closeMs = qQNaN();
        // Runs after the command's trials, so the two sweeps do not compete for the simulator.
        // Clicks timed before a failure are still returned and reported along with the error.
        const QList<double> clicks = windowClicks(error, closeMs);
        if (!error.isEmpty())
            report.addError(error);
        report.addTable(
            u"The window sweeping the same block at the stock buffer: a click on "
            u"Refresh posted once its sweep has sent 5,000 requests (the devices' "
            u"answers coming meanwhile), to its Rescan done; each Refresh starts the "
            u"sweep afresh."_s,
            {{u"click"_s, u"click"_s}, {u"latencyMs"_s, u"click to Rescan done ms"_s, 2}});
        for (qsizetype i = 0; i < clicks.size(); ++i)
            report.addRow({{u"click"_s, int(i + 1)}, {u"latencyMs"_s, clicks[i]}});
        report.addNote(u"The window closed during its sweep (5,000 requests sent): %1 ms to the "
                       u"window destroyed, its sockets closed."_s.arg(closeMs, 0, 'f', 2));
        // An empty list has no maximum; not-a-number keeps that from looking like an instant
        // click.
        const double worstClick = clicks.isEmpty() ? qQNaN() : Bench::maximum(clicks);
        report.addGoal(u"answers lost at the stock buffer, over the trials"_s, lost, 0, {}, 0);
        report.addGoal(u"pace off the rate asked, worst trial"_s, worstPaceError, 5, u" %"_s, 2);
        report.addGoal(u"click to Rescan done during a sweep, worst (as a burst's worst)"_s,
                       worstClick, 33, u" ms"_s, 2);
        // Stopped before the folder with its log is removed; the wait gives it up to 5 s to end by
        // itself before the QProcess destructor kills it.
        simulator.terminate();
        simulator.waitForFinished(5000);
    });
}
