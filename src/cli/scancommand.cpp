#include "cli/scancommand.h"

#include "cli/adapterchoice.h"
#include "cli/deviceoutput.h"
#include "cli/terminaltext.h"
#include "discovery/broadcast/broadcastadapters.h"
#include "discovery/broadcast/broadcastsend.h"
#include "discovery/endpoint/udpendpoint.h"
#include "discovery/reply/datagramtext.h"
#include "scan/scansteps.h"
#include "scan/standarddescriptors.h"
#include "table/devicetable.h"
#include "table/tableexport.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

ProgramWords CommandWords()
{
    return ProgramWords {
        u"vantrel-scan"_s,
        u"run vantrel-scan again"_s,
        u"run vantrel-scan"_s,
        u"Run vantrel-scan again where it may gain the capability: outside the sandbox, "
        u"service or container that keeps it from it."_s,
        u"Often it is another scan: vantrel-scanner, or another vantrel-scan that is still "
        u"listening."_s,
        u"vantrel-scan(1)"_s,
    };
}

namespace {

// "1 device found", "11 devices found".
QString devicesFound(int count)
{
    return count == 1 ? u"1 device found"_s : u"%1 devices found"_s.arg(count);
}

// How often the live count on a terminal is brought up to date.
constexpr std::chrono::milliseconds LiveCountInterval {100};

OutputFormat formatFor(const ScanOptions &options)
{
    if (options.format)
        return *options.format;
    return ::isatty(STDOUT_FILENO) ? OutputFormat::Table : OutputFormat::TabSeparated;
}

} // namespace

ScanCommand::ScanCommand(const ScanOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_format(formatFor(options))
    , m_toTerminal(::isatty(STDOUT_FILENO))
    , m_liveCount(::isatty(STDERR_FILENO) && !options.quiet)
    , m_endpoint(new UDPEndpoint(this))
    , m_table(new DeviceTable(this))
{
    m_listenTime.setSingleShot(true);
    m_listenTime.setTimerType(Qt::PreciseTimer);
    connect(&m_listenTime, &QTimer::timeout, this, &ScanCommand::finish);
    m_liveCountTimer.setInterval(LiveCountInterval);
    connect(&m_liveCountTimer, &QTimer::timeout, this, &ScanCommand::showLiveCount);
    connect(&m_sweep, &RequestSweep::SweepEnded, this, [this] {
        if (const QString failures = m_sweep.failureText(); !failures.isEmpty())
            warn(tr("The scanner cannot send its request to every target."), failures);
        startListening();
    });

    m_endpoint->setProgramWords(CommandWords());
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
    if (!chooseAdapters()) {
        end(ScanFailed);
        return;
    }

    const RescanResult rescan = RunRescan(*m_endpoint, *m_table);
    if (rescan.warning)
        warn(rescan.warning->what, rescan.warning->reason);
    // The targets are asked at their own addresses, through routes of their own: they need no
    // broadcast.
    if (!rescan.sent && (!rescan.bound || m_options.targets.isEmpty())) {
        end(ScanFailed);
        return;
    }
    m_listening = true;
    if (m_liveCount) {
        showLiveCount();
        m_liveCountTimer.start();
    }
    // The answers are read and placed while the sweep goes out; the listening time counts
    // from its last request.
    if (m_sweep.start(*m_endpoint, m_options.targets, EncodeDatagram(rescan.request),
                      m_options.rate)
        == 0)
        startListening();
}

void ScanCommand::startListening()
{
    if (!m_finished)
        m_listenTime.start(m_options.listenTime);
}

// The adapters named with --interface; false where none is fit.
bool ScanCommand::chooseAdapters()
{
    if (m_options.adapters.isEmpty())
        return true;
    const AdapterChoice choice = ChooseAdapters(m_options.adapters, AttachedAdapters());
    for (const QString &warning : choice.warnings)
        warn(warning);
    if (choice.adapters.isEmpty())
        return false;
    m_endpoint->setBroadcastAdapters(choice.adapters);
    return true;
}

void ScanCommand::abandon()
{
    m_listening = false;
    m_sweep.stop();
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
    // The row was placed from the datagram being raised: the endpoint still speaks of it.
    // Only JSON tells it (and the watch and the metrics, which read the rows as JSON gives
    // them): the lines for scripts and people pay nothing for it.
    RowArrival arrival;
    const bool kept = m_format == OutputFormat::Json || m_format == OutputFormat::OpenMetrics;
    if (kept || m_format == OutputFormat::JsonLines)
        arrival = {m_endpoint->ArrivalAdapter(), m_endpoint->MillisecondsSinceRequest()};
    if (kept)
        m_arrivals.append(arrival);
    if (m_format == OutputFormat::TabSeparated)
        m_pendingLines += m_charset.encoded(TabSeparatedForScripts(
            *m_table, row,
            m_toTerminal ? HiddenInScriptLine::Escaped : HiddenInScriptLine::AsTheyAre));
    else if (m_format == OutputFormat::JsonLines)
        m_pendingLines += JsonObject(*m_table, row, arrival) + '\n';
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
    m_sweep.stop();
    m_listenTime.stop();
    m_liveCountTimer.stop();
    eraseLiveCount();
    m_lostAnswers = m_endpoint->lostCount();
    if (m_lostAnswers > 0)
        warn(LostAnswersText(m_lostAnswers, CommandWords()));
    if (const qint64 over = m_table->answersOverTable(); over > 0)
        warn(TableFullText(over));
    m_endpoint->CloseEndpoint();
    flushLines();

    switch (m_format) {
    case OutputFormat::Table:
        writeOutput(AlignedTable(*m_table, m_placed, m_charset));
        break;
    case OutputFormat::Csv:
        // Byte for byte what Save As CSV writes; on a terminal, though, nothing from the
        // network may move the cursor or send the terminal a sequence.
        writeOutput(m_toTerminal
                        ? TerminalSafeLines(QString::fromUtf8(FilledRowsCsv(*m_table))).toUtf8()
                        : FilledRowsCsv(*m_table));
        break;
    case OutputFormat::Json:
        writeOutput(JsonArray(*m_table, m_placed, m_arrivals));
        break;
    case OutputFormat::TabSeparated:
    case OutputFormat::JsonLines: // printed as each device answered
    case OutputFormat::OpenMetrics: // written by whoever runs the scan, from its table
        break;
    }
    if (m_outputFailed) {
        end(ScanFailed);
        return;
    }
    // On a terminal the live count gives way to the final one; a scan that prints no rows
    // (for a watch, or metrics) leaves the count to whoever runs it.
    if (m_liveCount && m_format != OutputFormat::OpenMetrics)
        WriteAll(STDERR_FILENO, m_charset.encoded(devicesFound(m_placed) + u'\n'));
    // With --count, a script waits for its devices: fewer is no success.
    const int needed = m_options.stopAfter > 0 ? m_options.stopAfter : 1;
    end(m_placed >= needed ? DevicesFound : NoDeviceFound);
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
    if (!WriteAll(STDOUT_FILENO, bytes)) {
        m_outputFailed = true;
        warn(tr("The list of devices cannot be written: %1.")
                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

void ScanCommand::showLiveCount()
{
    const QString line = tr("Listening: %1").arg(devicesFound(m_placed));
    // Drawn again only when it says something new, or after the output took its place.
    if (m_liveCountShown && line == m_liveCountLine)
        return;
    m_liveCountLine = line;
    m_liveCountShown = WriteAll(STDERR_FILENO, "\r\x1b[K" + m_charset.encoded(line));
}

void ScanCommand::eraseLiveCount()
{
    if (m_liveCountShown)
        WriteAll(STDERR_FILENO, "\r\x1b[K");
    m_liveCountShown = false;
}

void ScanCommand::warn(const QString &what, const QString &reason)
{
    eraseLiveCount();
    QString text = u"vantrel-scan: "_s + what + u'\n';
    if (!reason.isEmpty())
        text += reason + u'\n';
    m_people.toErrors(text);
}
