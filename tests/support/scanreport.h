#pragma once

#include "discovery/endpoint/udpendpoint.h"
#include "support/udpcounters.h"
#include "table/devicetable.h"
#include "window/udpserve.h"

#include <QRegularExpression>

// Numbers in ascending order, runs of them joined: "3, 5-9, 12".
inline QString numberRanges(const QList<int> &numbers)
{
    QStringList ranges;
    for (qsizetype i = 0; i < numbers.size();) {
        qsizetype last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1)
            ++last;
        ranges.append(last == i ? QString::number(numbers[i])
                                : QStringLiteral("%1-%2").arg(numbers[i]).arg(numbers[last]));
        i = last + 1;
    }
    // Enough to see the pattern of a loss in a log line.
    constexpr qsizetype Shown = 24;
    if (ranges.size() > Shown)
        return ranges.first(Shown).join(QStringLiteral(", "))
            + QStringLiteral(" and %1 runs more").arg(ranges.size() - Shown);
    return ranges.join(QStringLiteral(", "));
}

// What a scan of a burst of simulated answers (devices 1 to burstCount, as
// vantrel-device-sim --burst or burstAnswers() send them) has shown, for the message of a test
// whose wait ended in vain: which devices have no row, the receive buffer the system granted,
// and what was dropped, as the endpoint counts it (the portable variant cannot) and as the
// system does at the scanner's socket.
inline QString scanReport(const UDPServe &window, int burstCount)
{
    const DeviceTable &table = *window.deviceTable();
    static const QRegularExpression device(QStringLiteral("^Simulated device (\\d+)"));
    QList<bool> found(burstCount + 1, false);
    for (int row = 1; row < table.rowCountWithHeader(); ++row) {
        const QRegularExpressionMatch match
            = device.match(table.cellText(row, DeviceTable::Description));
        const int number = match.hasMatch() ? match.captured(1).toInt() : 0;
        if (number >= 1 && number <= burstCount)
            found[number] = true;
    }
    QList<int> missing;
    for (int number = 1; number <= burstCount; ++number) {
        if (!found[number])
            missing.append(number);
    }
    const UdpPortState sockets = udpSocketsOnPort(1010);
    return QStringLiteral("Rows for %1 of the %2 devices; missing: %3. Receive buffer granted: "
                          "%4 bytes over %5 sockets. Lost, as the endpoint counts: %6; as the "
                          "system counts at the sockets: %7, %8 bytes unread there; receive "
                          "buffer errors in this network: %9.")
        .arg(burstCount - missing.size())
        .arg(burstCount)
        .arg(missing.isEmpty() ? QStringLiteral("none") : numberRanges(missing))
        .arg(window.UDPPeerA->receiveBufferSize())
        .arg(sockets.sockets)
        .arg(window.UDPPeerA->lostCount())
        .arg(sockets.drops)
        .arg(sockets.queuedBytes)
        .arg(receiveBufferErrors());
}
