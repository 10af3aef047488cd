#pragma once

#include "cli/deviceoutput.h"
#include "cli/localewriter.h"
#include "cli/outputcharset.h"
#include "cli/scanoptions.h"
#include "discovery/common/programwords.h"
#include "discovery/reply/devicerecord.h"
#include "scan/requestsweep.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class DeviceTable;
class UDPEndpoint;

// The command's words in the failure texts it shares with the window: it is run again, not
// refreshed.
ProgramWords CommandWords();

// One scan from a terminal, as the window's Rescan and reply step run it: the request out
// through every attached network (or the chosen adapters), every answer placed in a device
// table by its rules, for a bounded time; then the table printed. The devices go to standard
// output, everything else to standard error.
class ScanCommand : public QObject
{
    Q_OBJECT

public:
    enum ExitStatus { DevicesFound = 0, NoDeviceFound = 1, ScanFailed = 2 };

    explicit ScanCommand(const ScanOptions &options, QObject *parent = nullptr);

    // Runs the scan; finished() tells how it ended.
    void start();
    // Stops at once, printing nothing more: what was printed stays as it is.
    void abandon();

    // Once finished: the table of the answers, the rows filled and the answers lost. With
    // --format openmetrics the command prints no rows; whoever runs it reads them here.
    const DeviceTable &table() const { return *m_table; }
    int placed() const { return m_placed; }
    // What the endpoint knew of the answer that placed a row, as JSON gives it.
    RowArrival arrival(int row) const { return m_arrivals.value(row - 1); }
    qint64 lostAnswers() const { return m_lostAnswers; }

signals:
    void finished(int exitStatus);

private:
    void startListening();
    void handleDatagram();
    void rowPlaced(int row);
    void stopListening();
    void flushLines();
    void finish();
    void end(ExitStatus status);
    bool writeOutput(const QByteArray &bytes);
    void showLiveCount();
    void eraseLiveCount();
    void warn(const QString &what, const QString &reason = {});
    bool chooseAdapters();

    const ScanOptions m_options;
    const OutputFormat m_format;
    const bool m_toTerminal; // standard output is a terminal
    const bool m_liveCount; // standard error is a terminal, and not --quiet
    const LocaleWriter m_people; // warnings and counts, in the locale's encoding
    // The same encoder for the table and the tab-separated lines.
    const OutputCharset &m_charset = m_people.charset();
    UDPEndpoint *const m_endpoint;
    DeviceTable *const m_table;
    RequestSweep m_sweep;
    QTimer m_listenTime;
    QTimer m_liveCountTimer;
    QByteArray m_pendingLines; // streamed lines not yet written
    QList<RowArrival> m_arrivals; // of the rows placed, row 1's first
    QString m_replyBuffer;
    DeviceRecord m_lastRecord;
    int m_placed = 0;
    qint64 m_lostAnswers = 0;
    bool m_listening = false;
    bool m_finished = false;
    QString m_liveCountLine;
    bool m_liveCountShown = false;
    bool m_outputFailed = false;
};
