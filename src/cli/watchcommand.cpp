/*
 * Runs one scan at a time on the event loop, then either ends or arms a timer for the next.
 * startScan() makes a fresh Scan whose signals collect the arrivals and lead to scanEnded(), which
 * queues scanFinished(); a scan that cannot start queues it directly. There rows and arrivals
 * become a list of distinct devices, for the metrics where asked for and, in a watch, for the
 * comparison in m_watch.
 */
#include "cli/watchcommand.h"

#include "cli/commandscan.h"
#include "cli/deviceoutput.h"
#include "cli/knowndevices.h"
#include "cli/livecount.h"
#include "cli/openmetrics.h"
#include "cli/outputfile.h"
#include "cli/scancommand.h"
#include "cli/terminaltext.h"
#include "cli/watchevents.h"
#include "discovery/common/systemerror.h"
#include "process/standarddescriptors.h"
#include "scan/scan.h"
#include "table/devicetable.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Table and JSON Lines settle the form whatever standard output is; with another format or none, a
// terminal gets readable lines and a pipe or file gets JSON.
bool readableEventsFor(const ScanOptions &options)
{
    if (options.format == OutputFormat::Table)
        return true;
    if (options.format == OutputFormat::JsonLines)
        return false;
    return ::isatty(STDOUT_FILENO);
}

// More than this many repeated MAC addresses in one scan are counted, not each named: any
// host can send thousands.
constexpr qsizetype RepeatsNamed = 10;

// The words for an answer that gave a MAC address again in one scan.
QString repeatedText(const WatchedDevice &first, const WatchedDevice &again)
{
    // All three values go in with one arg() call, so that a "%2" inside a device's own text is not
    // taken for a place marker, as it could be in chained calls.
    return QCoreApplication::translate("WatchCommand",
                                       "%1 answered twice in one scan (from %2 and from %3): "
                                       "the first answer stands for the device.")
        .arg(TerminalSafe(again.macAddress), TerminalSafe(first.ipAddress),
             TerminalSafe(again.ipAddress));
}

} // namespace

WatchCommand::WatchCommand(const ScanOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_metrics(options.format == OutputFormat::OpenMetrics)
    , m_readableEvents(readableEventsFor(options))
    , m_liveCountWanted(::isatty(STDERR_FILENO) && !options.quiet)
    , m_watch(options.goneAfter)
{
    // Single-shot, because scheduleNextScan() works out a new wait after each scan; precise,
    // because Qt's default coarse timer may be off by 5 %, which is 3 s in a minute.
    m_nextScan.setSingleShot(true);
    m_nextScan.setTimerType(Qt::PreciseTimer);
    connect(&m_nextScan, &QTimer::timeout, this, &WatchCommand::startScan);
}

void WatchCommand::start()
{
    if (!m_options.knownFile.isEmpty()) {
        // Read at once or refused at once: a FIFO or a device never holds the watch up, so
        // that Ctrl+C ends it at any moment.
        const KnownDevices known = ReadKnownDevicesFile(m_options.knownFile);
        if (!known.errorText.isEmpty()) {
            warn(tr("The list of known devices %1 cannot be read: %2.")
                     .arg(TerminalSafe(m_options.knownFile), TerminalSafe(known.errorText)));
            end(ScanCommand::ScanFailed);
            return;
        }
        m_watch.know(known.devices);
    }
    m_sinceStart.start();
    startScan();
}

void WatchCommand::abandon()
{
    m_nextScan.stop();
    if (m_scan) {
        m_scan->abandon();
        m_liveCount->stop();
    }
}

void WatchCommand::startScan()
{
    ++m_scansStarted;
    m_scanTime.start();
    m_arrivals.clear();
    m_scan = new Scan(this);
    m_liveCount = new LiveCount(*m_scan, m_people, m_liveCountWanted, m_scan);
    connect(m_scan, &Scan::WarningRaised, this,
            [this](const ScanWarning &warning) { warn(warning.what, warning.reason); });
    // Where and when each answer came, from the reply step itself.
    connect(
        m_scan, &Scan::DevicePlaced, this,
        [this](const PlacedDevice &device) {
            // Appended in the order the rows are placed, so that entry 0 belongs to row 1:
            // scanFinished() pairs the two by position alone.
            m_arrivals.append({device.adapter, device.receivedMs});
        },
        Qt::DirectConnection);
    connect(m_scan, &Scan::Finished, this, &WatchCommand::scanEnded);
    // Rescan() is called only once the scan is prepared. If either fails, scanFinished() is queued
    // rather than called, so that startScan() has returned first; its empty ScanEnd is not read
    // for ScanFailed.
    if (!PrepareScan(*m_scan, m_options, [this](const QString &text) { warn(text, {}); })
        || !m_scan->Rescan(m_options.targets, m_options.rate)) {
        m_scan->abandon();
        QMetaObject::invokeMethod(
            this, [this] { scanFinished(ScanCommand::ScanFailed, {}); }, Qt::QueuedConnection);
        return;
    }
    m_liveCount->start();
}

void WatchCommand::scanEnded(const ScanEnd &ended)
{
    m_liveCount->stop();
    for (const QString &warning : ScanEndWarnings(ended))
        warn(warning, {});
    // Either status counts as having listened, so a scan that found nothing is still compared and
    // the known devices can be missed in it.
    const int status
        = FoundEnough(ended, m_options) ? ScanCommand::DevicesFound : ScanCommand::NoDeviceFound;
    // Once the event loop has had its turn, as a single run ends.
    QMetaObject::invokeMethod(
        this, [this, status, ended] { scanFinished(status, ended); }, Qt::QueuedConnection);
}

void WatchCommand::scanFinished(int exitStatus, const ScanEnd &ended)
{
    const QDateTime time = QDateTime::currentDateTime();
    // The local pointer keeps the table within reach once m_scan is null. deleteLater() frees the
    // scan only after control is back in the event loop, so its rows can still be read below.
    Scan *const scan = m_scan;
    m_scan = nullptr;
    scan->deleteLater();
    // A scan that could not listen (port 1010 held, no network) tells nothing of the
    // devices: none of them missed it.
    const bool listened = exitStatus != ScanCommand::ScanFailed;
    if (listened) {
        QList<WatchedDevice> answers;
        // Rows count from 1, arrivals from 0: row 3 takes entry 2. value() gives a default arrival
        // where there is none, instead of reading past the end.
        for (int row = 1; row <= ended.placed; ++row)
            answers.append(DeviceFields(scan->table(), row, m_arrivals.value(row - 1)));
        const DistinctDevices distinct = DistinctByMac(answers);
        for (const DistinctDevices::Repeat &repeat :
             distinct.repeated.first(qMin(RepeatsNamed, distinct.repeated.size())))
            warn(repeatedText(distinct.devices.at(repeat.first), repeat.again));
        if (distinct.repeated.size() > RepeatsNamed)
            warn(tr("%1 more answers gave a MAC address that had answered already.")
                     .arg(distinct.repeated.size() - RepeatsNamed));
        // Standing before the test of the interval, writeMetrics() runs in a watch too. Its
        // failure ends a single run here; a watch goes on to its report and ends below only if
        // m_outputFailed is set.
        if (m_metrics && !writeMetrics(distinct.devices, ended.lostAnswers, ended.answersOverTable)
            && !m_options.watchInterval) {
            end(ScanCommand::ScanFailed);
            return;
        }
        if (m_options.watchInterval)
            report(distinct.devices, time);
    }
    if (!m_options.watchInterval) {
        end(exitStatus);
        return;
    }
    if (m_outputFailed) {
        end(ScanCommand::ScanFailed);
        return;
    }
    scheduleNextScan();
}

void WatchCommand::scheduleNextScan()
{
    // On the watch's own clock, so that scans keep their pace; one that ran over its slot
    // waits for the next.
    const qint64 interval = m_options.watchInterval->count();
    const qint64 now = m_sinceStart.elapsed();
    // At an interval of 30 s, a first scan done after 2.5 s leaves slot 1 and a wait of 27.5 s.
    // One done after 65 s has missed slots 1 and 2: 65000 / 30000 + 1 gives slot 3, a wait of 25
    // s. A slot due at this very moment is passed over too, so the wait is never zero.
    qint64 slot = m_scansStarted;
    if (slot * interval <= now)
        slot = now / interval + 1;
    // After skipped slots this is a slot number, no longer a count of scans; startScan() adds 1,
    // which makes the slot after it the next candidate.
    m_scansStarted = slot;
    m_nextScan.start(std::chrono::milliseconds(slot * interval - now));
}

void WatchCommand::report(const QList<WatchedDevice> &devices, const QDateTime &time)
{
    // The events of one scan are gathered and written together. Without events nothing is written,
    // so an output that fails is noticed only at the next event.
    QByteArray lines;
    for (const WatchEvent &event : m_watch.compare(devices))
        lines += m_readableEvents ? ReadableEventLine(event, time, m_people.charset())
                                  : EventJsonLine(event, time);
    // Once: a host that makes up devices at every scan would repeat it at every scan.
    if (m_watch.forgottenCount() > 0 && !m_forgettingTold) {
        m_forgettingTold = true;
        warn(tr("The watch keeps at most %1 devices: it now forgets those unseen longest, "
                "and tells nothing when they go.")
                 .arg(QLocale(QLocale::English).toString(m_watch.maxKnown())));
    }
    if (!lines.isEmpty() && !WriteAll(STDOUT_FILENO, lines)) {
        warn(tr("The events cannot be written: %1.").arg(SystemErrorText(errno)));
        m_outputFailed = true;
    }
}

bool WatchCommand::writeMetrics(const QList<WatchedDevice> &devices, qint64 lostAnswers,
                                qint64 answersOverTable)
{
    const ScanFigures figures {devices, lostAnswers, answersOverTable,
                               double(m_scanTime.elapsed()) / 1000.0,
                               double(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
    const QByteArray text = OpenMetricsText(figures);
    if (m_options.outputFile.isEmpty()) {
        if (WriteAll(STDOUT_FILENO, text))
            return true;
        warn(tr("The metrics cannot be written: %1.").arg(SystemErrorText(errno)));
        return false;
    }
    const OutputFileOutcome written = WriteOutputFile(m_options.outputFile, text);
    if (written.outcome)
        return true;
    warn(tr("The metrics cannot be written to %1: %2.")
             .arg(m_options.outputFile, written.outcome.errorText()));
    // A name refused stays refused: a watch ends rather than warn at every scan.
    if (written.refused)
        m_outputFailed = true;
    return false;
}

// Finished() is queued so that its receivers run after the caller has returned. This stops nothing
// by itself: a caller must return right after it.
void WatchCommand::end(int exitStatus)
{
    QMetaObject::invokeMethod(
        this, [this, exitStatus] { emit Finished(exitStatus); }, Qt::QueuedConnection);
}

void WatchCommand::warn(const QString &text)
{
    warn(text, {});
}

void WatchCommand::warn(const QString &what, const QString &reason)
{
    if (m_liveCount)
        m_liveCount->erase();
    QString text = u"vantrel-scan: "_s + what + u'\n';
    if (!reason.isEmpty())
        text += reason + u'\n';
    m_people.toErrors(text);
}
