#include "cli/scancommand.h"

#include "cli/deviceoutput.h"
#include "cli/terminaltext.h"
#include "discovery/broadcast/broadcastsend.h"
#include "discovery/endpoint/udpendpoint.h"
#include "scan/scansteps.h"
#include "table/devicetable.h"
#include "table/tableexport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// How often the live count on a terminal is brought up to date.
constexpr std::chrono::milliseconds LiveCountInterval {100};

OutputFormat formatFor(const ScanOptions &options)
{
    if (options.format)
        return *options.format;
    return ::isatty(STDOUT_FILENO) ? OutputFormat::Table : OutputFormat::TabSeparated;
}

// Writes all of the bytes to a descriptor, however many calls it takes.
bool writeAll(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n
            = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

ScanCommand::ScanCommand(const ScanOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_format(formatFor(options))
    , m_liveCount(::isatty(STDERR_FILENO))
    , m_endpoint(new UDPEndpoint(this))
    , m_table(new DeviceTable(this))
{
    m_listenTime.setSingleShot(true);
    m_listenTime.setTimerType(Qt::PreciseTimer);
    connect(&m_listenTime, &QTimer::timeout, this, &ScanCommand::finish);
    m_liveCountTimer.setInterval(LiveCountInterval);
    connect(&m_liveCountTimer, &QTimer::timeout, this, &ScanCommand::showLiveCount);

    connect(m_endpoint, &UDPEndpoint::DatagramArrived, this, &ScanCommand::handleDatagram);
    // The lines of a run go out together: one write for many devices in a burst, and still
    // within milliseconds of each answer.
    connect(m_endpoint, &UDPEndpoint::DatagramRunEnded, this, &ScanCommand::flushLines);
    // A placement changes the cells of one row: the row that the answer took.
    connect(m_table, &DeviceTable::dataChanged, this,
            [this](const QModelIndex &topLeft) { rowPlaced(topLeft.row() + 1); });
}

void ScanCommand::start()
{
    m_table->SetHeader();
    const QList<NetworkAdapter> attached = AttachedAdapters();
    for (const QString &name : m_options.adapters) {
        if (std::none_of(attached.begin(), attached.end(),
                         [&](const NetworkAdapter &adapter) { return adapter.name == name; })) {
            warn(tr("There is no network adapter named %1 ('ip link' lists them).").arg(name));
            end(ScanFailed);
            return;
        }
    }
    m_endpoint->setBroadcastAdapters(m_options.adapters);

    const RescanResult rescan = RunRescan(*m_endpoint, *m_table);
    if (rescan.warning)
        warn(rescan.warning->what, rescan.warning->reason);
    if (!rescan.sent) {
        end(ScanFailed);
        return;
    }
    m_listening = true;
    m_listenTime.start(m_options.listenTime);
    if (m_liveCount) {
        showLiveCount();
        m_liveCountTimer.start();
    }
}

void ScanCommand::abandon()
{
    m_listening = false;
    // Whole lines, already made: they go out, and nothing after them.
    flushLines();
    eraseLiveCount();
}

void ScanCommand::handleDatagram()
{
    if (m_listening)
        RunReplyStep(*m_endpoint, *m_table, m_replyBuffer, m_lastRecord);
}

void ScanCommand::rowPlaced(int row)
{
    if (!m_listening)
        return;
    ++m_placed;
    if (m_format == OutputFormat::TabSeparated)
        m_pendingLines += TabSeparatedLine(*m_table, row);
    else if (m_format == OutputFormat::JsonLines)
        m_pendingLines += JsonObject(*m_table, row) + '\n';
    if (m_options.stopAfter > 0 && m_placed >= m_options.stopAfter)
        stopListening();
}

void ScanCommand::stopListening()
{
    // The endpoint may be in the middle of raising datagrams: the scan ends after them.
    m_listening = false;
    QMetaObject::invokeMethod(this, &ScanCommand::finish, Qt::QueuedConnection);
}

void ScanCommand::finish()
{
    // The time may run out while an early stop waits for its turn.
    if (m_finished)
        return;
    m_finished = true;
    m_listening = false;
    m_listenTime.stop();
    m_liveCountTimer.stop();
    eraseLiveCount();
    m_lostAnswers = m_endpoint->lostCount();
    if (m_lostAnswers > 0)
        warn(LostAnswersText(m_lostAnswers));
    m_endpoint->CloseEndpoint();
    flushLines();

    switch (m_format) {
    case OutputFormat::Table:
        writeOutput(AlignedTable(*m_table, m_placed));
        break;
    case OutputFormat::Csv:
        // Byte for byte what Save As CSV writes; on a terminal, though, nothing from the
        // network may move the cursor or send the terminal a sequence.
        writeOutput(::isatty(STDOUT_FILENO)
                        ? TerminalSafeLines(QString::fromUtf8(FilledRowsCsv(*m_table))).toUtf8()
                        : FilledRowsCsv(*m_table));
        break;
    case OutputFormat::Json:
        writeOutput(JsonArray(*m_table, m_placed));
        break;
    case OutputFormat::TabSeparated:
    case OutputFormat::JsonLines:
        break; // printed as each device answered
    case OutputFormat::OpenMetrics:
        break; // written by whoever runs the scan, from its table
    }
    if (m_outputFailed) {
        end(ScanFailed);
        return;
    }
    // On a terminal the live count gives way to the final one, as the window's caption.
    if (m_liveCount && m_format != OutputFormat::OpenMetrics)
        writeAll(STDERR_FILENO, (m_table->CountCaption().trimmed() + u'\n').toUtf8());
    end(m_placed > 0 ? DevicesFound : NoDeviceFound);
}

void ScanCommand::end(ExitStatus status)
{
    QMetaObject::invokeMethod(
        this, [this, status] { emit finished(status); }, Qt::QueuedConnection);
}

void ScanCommand::flushLines()
{
    if (!m_pendingLines.isEmpty() && !writeOutput(std::exchange(m_pendingLines, {})) && m_listening)
        stopListening(); // nothing more could be printed
}

bool ScanCommand::writeOutput(const QByteArray &bytes)
{
    if (m_outputFailed)
        return false;
    eraseLiveCount();
    if (!writeAll(STDOUT_FILENO, bytes)) {
        m_outputFailed = true;
        warn(tr("The list of devices cannot be written: %1.")
                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

void ScanCommand::showLiveCount()
{
    const QString line = tr("Listening: %1").arg(m_table->CountCaption().trimmed());
    // Drawn again only when it says something new, or after the output took its place.
    if (m_liveCountShown && line == m_liveCountLine)
        return;
    m_liveCountLine = line;
    m_liveCountShown = writeAll(STDERR_FILENO, "\r\x1b[K" + line.toUtf8());
}

void ScanCommand::eraseLiveCount()
{
    if (m_liveCountShown)
        writeAll(STDERR_FILENO, "\r\x1b[K");
    m_liveCountShown = false;
}

void ScanCommand::warn(const QString &what, const QString &reason)
{
    eraseLiveCount();
    QString text = u"vantrel-scan: "_s + what + u'\n';
    if (!reason.isEmpty())
        text += reason + u'\n';
    writeAll(STDERR_FILENO, text.toUtf8());
}
