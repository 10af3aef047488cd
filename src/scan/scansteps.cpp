/*
 * Holds the steps of a scan as free functions that keep no state: the endpoint, the table and the
 * reply buffers belong to the caller. One function binds the port afresh, empties the table and
 * sends the request; another takes in a single datagram, parses it and places it. The other two
 * put counts of lost or left-out answers into words.
 */
#include "scan/scansteps.h"

#include "discovery/endpoint/udpendpoint.h"
#include "discovery/reply/echomessages.h"
#include "process/freedmemory.h"
#include "table/devicetable.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

// The window's words: they are translated in its context.
QString tr(const char *text)
{
    return QCoreApplication::translate("UDPServe", text);
}

} // namespace

// In the result, the first flag tells that the port was bound and the second that the request went
// out; a warning can come with both flags true.
RescanResult RunRescan(UDPEndpoint &endpoint, DeviceTable &table)
{
    endpoint.CloseEndpoint();
    endpoint.SetRemoteHost(QString::fromLatin1(Discovery::BroadcastHost));
    endpoint.SetRemotePort(Discovery::DevicePort);
    endpoint.SetLocalPort(Discovery::ScannerPort);
    if (const Outcome bound = endpoint.BindLocalPort(qint16(Discovery::ScannerPort)); !bound)
        return {false,
                false,
                {},
                ScanWarning {tr("The scanner cannot listen for answers."), bound.errorText()}};
    // Emptied only once the bind has succeeded, so a failed bind leaves the old rows standing, and
    // before the send, so no answer to the new request is wiped.
    table.EmptyForRescan();
    const QString request = EchoRequest();
    const Outcome sent = endpoint.SendText(request);
    // After the send, so that the request never waits for the heap's trim.
    ReturnFreedMemory();
    if (!sent)
        return {true, false, request,
                ScanWarning {tr("The scanner cannot send its request."), sent.errorText()}};
    // The request reached some of the networks: the warning names the adapters it missed.
    if (!sent.warningText().isEmpty())
        return {true, true, request,
                ScanWarning {tr("The scanner cannot send its request on every network."),
                             sent.warningText()}};
    return {true, true, request, std::nullopt};
}

void RunReplyStep(UDPEndpoint &endpoint, DeviceTable &table, QString &replyBuffer,
                  DeviceRecord &lastRecord)
{
    replyBuffer = endpoint.ReceiveText();
    if (std::optional<DeviceRecord> record = ParseEchoReply(replyBuffer)) {
        // Only a datagram that parses replaces lastRecord, while replyBuffer changes with every
        // call.
        lastRecord = *std::move(record);
        table.PlaceDevice(lastRecord, endpoint.SenderAddress());
    }
}

QString LostAnswersText(qint64 count, const ProgramWords &words)
{
    // Each text gets its own arg call before they are joined, so both can use %1.
    return (count == 1 ? tr("1 answer was lost") : tr("%1 answers were lost").arg(count))
        + tr(": the system's receive buffer overflowed. See TROUBLESHOOTING in %1.")
              .arg(words.manual);
}

QString TableFullText(qint64 count)
{
    const QString rows = QLocale(QLocale::English).toString(DeviceTable::MaxDataRows);
    return count == 1
        ? tr("The table is full: 1 answer past its %1 rows was left out.").arg(rows)
        : tr("The table is full: %1 answers past its %2 rows were left out.").arg(count).arg(rows);
}
