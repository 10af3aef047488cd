#pragma once

#include "cli/deviceoutput.h"
#include "cli/localewriter.h"
#include "cli/outputcharset.h"
#include "cli/scanoptions.h"
#include "discovery/common/programwords.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class LiveCount;
class Scan;
struct PlacedDevice;
struct ScanEnd;

// The command's words in the failure texts it shares with the window: it is run again, not
// refreshed.
ProgramWords CommandWords();

// One scan from a terminal, as the window runs it (Scan): the request out through every
// attached network (or the chosen adapters), every answer placed in a device table by its
// rules, for a bounded time; then the table printed. The devices go to standard output,
// everything else to standard error.
class ScanCommand : public QObject
{
    Q_OBJECT

public:
    enum ExitStatus { DevicesFound = 0, NoDeviceFound = 1, ScanFailed = 2 };

    explicit ScanCommand(const ScanOptions &options, QObject *parent = nullptr);

    // Runs the scan; Finished() tells how it ended.
    void start();
    // Stops at once, printing nothing more: what was printed stays as it is.
    void abandon();

signals:
    void Finished(int exitStatus);

private:
    void devicePlaced(const PlacedDevice &device);
    void flushLines();
    void scanFinished(const ScanEnd &ended);
    void end(ExitStatus status);
    bool writeOutput(const QByteArray &bytes);
    void warn(const QString &what, const QString &reason = {});

    const ScanOptions m_options;
    const OutputFormat m_format;
    const bool m_toTerminal; // standard output is a terminal
    const LocaleWriter m_people; // warnings and counts, in the locale's encoding
    // The same encoder for the table and the tab-separated lines.
    const OutputCharset &m_charset = m_people.charset();
    Scan *const m_scan;
    LiveCount *const m_liveCount;
    QByteArray m_pendingLines; // streamed lines not yet written
    QList<RowArrival> m_arrivals; // for --format json: of the rows placed, row 1's first
    bool m_outputFailed = false;
};
