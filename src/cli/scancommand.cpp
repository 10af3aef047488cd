#include "cli/scancommand.h"

#include "cli/commandscan.h"
#include "cli/deviceoutput.h"
#include "cli/livecount.h"
#include "cli/terminaltext.h"
#include "discovery/common/systemerror.h"
#include "process/standarddescriptors.h"
#include "scan/scan.h"
#include "table/devicetable.h"
#include "table/tableexport.h"

#include <cerrno>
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
    , m_scan(new Scan(this))
    , m_liveCount(new LiveCount(*m_scan, m_people, ::isatty(STDERR_FILENO) && !options.quiet, this))
{
    connect(m_scan, &Scan::WarningRaised, this,
            [this](const ScanWarning &warning) { warn(warning.what, warning.reason); });
    // Each row as it is placed, from the reply step itself.
    connect(m_scan, &Scan::DevicePlaced, this, &ScanCommand::devicePlaced, Qt::DirectConnection);
    // The lines of a run go out together: one write for many devices in a burst, and still
    // within milliseconds of each answer.
    connect(m_scan, &Scan::RepliesHandled, this, &ScanCommand::flushLines);
    connect(m_scan, &Scan::Finished, this, &ScanCommand::scanFinished);
}

void ScanCommand::start()
{
    if (!PrepareScan(*m_scan, m_options, [this](const QString &text) { warn(text); })) {
        end(ScanFailed);
        return;
    }
    // The answers are read and placed while the sweep goes out; the listening time counts
    // from its last request.
    if (!m_scan->Rescan(m_options.targets, m_options.rate)) {
        m_scan->abandon();
        end(ScanFailed);
        return;
    }
    m_liveCount->start();
}

void ScanCommand::abandon()
{
    m_scan->abandon();
    // Whole lines, already made: they go out, and nothing after them.
    flushLines();
    m_liveCount->stop();
}

void ScanCommand::devicePlaced(const PlacedDevice &device)
{
    // Only JSON tells where and when the answer came: the lines for scripts and people pay
    // nothing for it.
    switch (m_format) {
    case OutputFormat::TabSeparated:
        m_pendingLines += m_charset.encoded(TabSeparatedForScripts(
            m_scan->table(), device.row,
            m_toTerminal ? HiddenInScriptLine::Escaped : HiddenInScriptLine::AsTheyAre));
        break;
    case OutputFormat::JsonLines:
        m_pendingLines
            += JsonObject(m_scan->table(), device.row, {device.adapter, device.receivedMs}) + '\n';
        break;
    case OutputFormat::Json:
        m_arrivals.append({device.adapter, device.receivedMs});
        break;
    case OutputFormat::Table:
    case OutputFormat::Csv:
    case OutputFormat::OpenMetrics: // a watch's: it runs scans of its own
        break;
    }
}

void ScanCommand::scanFinished(const ScanEnd &ended)
{
    m_liveCount->stop();
    for (const QString &warning : ScanEndWarnings(ended))
        warn(warning);
    flushLines();

    const DeviceTable &table = m_scan->table();
    switch (m_format) {
    case OutputFormat::Table:
        writeOutput(AlignedTable(table, ended.placed, m_charset));
        break;
    case OutputFormat::Csv:
        // Byte for byte what Save As CSV writes; on a terminal, though, nothing from the
        // network may move the cursor or send the terminal a sequence.
        writeOutput(m_toTerminal
                        ? TerminalSafeLines(QString::fromUtf8(FilledRowsCsv(table))).toUtf8()
                        : FilledRowsCsv(table));
        break;
    case OutputFormat::Json:
        writeOutput(JsonArray(table, ended.placed, m_arrivals));
        break;
    case OutputFormat::TabSeparated:
    case OutputFormat::JsonLines: // printed as each device answered
    case OutputFormat::OpenMetrics:
        break;
    }
    if (m_outputFailed) {
        end(ScanFailed);
        return;
    }
    // On a terminal the live count gives way to the final one.
    if (m_liveCount->isEnabled())
        m_people.toErrors(DevicesFoundText(ended.placed) + u'\n');
    end(FoundEnough(ended, m_options) ? DevicesFound : NoDeviceFound);
}

void ScanCommand::end(ExitStatus status)
{
    QMetaObject::invokeMethod(
        this, [this, status] { emit Finished(status); }, Qt::QueuedConnection);
}

void ScanCommand::flushLines()
{
    if (!m_pendingLines.isEmpty() && !writeOutput(std::exchange(m_pendingLines, {}))
        && m_scan->isListening())
        m_scan->finishSoon(); // nothing more could be printed
}

bool ScanCommand::writeOutput(const QByteArray &bytes)
{
    if (m_outputFailed)
        return false;
    m_liveCount->erase();
    if (!WriteAll(STDOUT_FILENO, bytes)) {
        m_outputFailed = true;
        warn(tr("The list of devices cannot be written: %1.").arg(SystemErrorText(errno)));
        return false;
    }
    return true;
}

void ScanCommand::warn(const QString &what, const QString &reason)
{
    m_liveCount->erase();
    QString text = u"vantrel-scan: "_s + what + u'\n';
    if (!reason.isEmpty())
        text += reason + u'\n';
    m_people.toErrors(text);
}
