#pragma once

#include "cli/deviceoutput.h"
#include "cli/devicewatch.h"
#include "cli/localewriter.h"
#include "cli/scanoptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class LiveCount;
class Scan;
struct ScanEnd;

// Scans (Scan) as a single run of vantrel-scan does, once or every interval, and tells what each
// scan found: with --watch, the devices that appeared, changed or went away, as events on
// standard output; with --format openmetrics, the metrics file after every scan. Each scan
// binds port 1010 only while it listens, so that the window or another scan can run between
// two of them; a scan that cannot be made is reported and the watch goes on.
class WatchCommand : public QObject
{
    Q_OBJECT

public:
    explicit WatchCommand(const ScanOptions &options, QObject *parent = nullptr);

    // Runs the first scan; without --watch, Finished() tells how the one scan ended.
    void start();
    // Stops at once, between two lines: what was printed stays as it is.
    void abandon();

signals:
    void Finished(int exitStatus);

private:
    void startScan();
    void scanEnded(const ScanEnd &ended);
    void scanFinished(int exitStatus, const ScanEnd &ended);
    void scheduleNextScan();
    void report(const QList<WatchedDevice> &devices, const QDateTime &time);
    bool writeMetrics(const QList<WatchedDevice> &devices, qint64 lostAnswers,
                      qint64 answersOverTable);
    void end(int exitStatus);
    void warn(const QString &text);
    // A warning of the scan itself, as a single run prints it.
    void warn(const QString &what, const QString &reason);

    const ScanOptions m_options;
    const bool m_metrics;
    const bool m_readableEvents; // events as lines for people, not JSON
    const bool m_liveCountWanted; // standard error is a terminal, and not --quiet
    // Warnings, readable events and the scans' live count, in the locale's encoding.
    const LocaleWriter m_people;
    DeviceWatch m_watch;
    QPointer<Scan> m_scan;
    QPointer<LiveCount> m_liveCount;
    QList<RowArrival> m_arrivals; // of the scan's rows, row 1's first
    QTimer m_nextScan;
    QElapsedTimer m_sinceStart; // the watch's clock: scan K starts at K intervals
    QElapsedTimer m_scanTime;
    qint64 m_scansStarted = 0;
    bool m_outputFailed = false; // events not written, or a metrics file refused: the end
    bool m_forgettingTold = false; // the warning that the watch forgets devices
};
