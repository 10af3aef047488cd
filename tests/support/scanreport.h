#pragma once

#include "devicetable.h"
#include "endpoint/udpendpoint.h"
#include "udpcounters.h"
#include "udpserve.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

// Waits until `done` holds, through an event loop as the application runs it: between checks
// the thread sleeps in the event loop's poll, so a socket read on this thread (the portable
// endpoint) is read as soon as datagrams wait. QTRY_* sleeps 10 ms between its turns instead,
// which no user's event loop does. False when `timeoutMs` passed first.
template<typename Predicate> bool waitThroughEventLoop(Predicate done, int timeoutMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    check.start();
    loop.exec();
    return done();
}

// Waits up to `timeoutMs` until `actual` equals `expected`; otherwise fails saying what was
// there instead, and what `seen` (a QString expression, read at that moment) tells about it.
#define TRY_COMPARE_TELLING(actual, expected, timeoutMs, seen)                                     \
    do {                                                                                           \
        if (!waitThroughEventLoop([&] { return (actual) == (expected); }, timeoutMs)) {            \
            QString shown;                                                                         \
            QDebug(&shown) << #actual " is" << (actual) << "and not" << (expected) << "after"      \
                           << (timeoutMs) << "ms.";                                                \
            QFAIL(qPrintable(shown + QLatin1Char(' ') + (seen)));                                  \
        }                                                                                          \
    } while (false)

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
    return ranges.join(QStringLiteral(", "));
}

// What a scan of a burst of simulated answers (devices 1 to burstCount, as
// vantrel-device-sim --burst or PacedBurst send them) has shown, for the message of a test
// whose wait ended in vain: which devices have no row, the receive buffer the system granted,
// and what was dropped, as the endpoint counts it (the portable variant cannot) and as the
// system does at the scanner's socket.
inline QString scanReport(const UDPServe &window, int burstCount)
{
    const DeviceTable &table = *window.deviceTable();
    static const QRegularExpression device(QStringLiteral("^Simulated device (\\d+)"));
    QList<bool> found(burstCount + 1, false);
    for (int row = 1; row < table.RowCount(); ++row) {
        const QRegularExpressionMatch match
            = device.match(table.CellText(row, DeviceTable::Description));
        const int number = match.hasMatch() ? match.captured(1).toInt() : 0;
        if (number >= 1 && number <= burstCount)
            found[number] = true;
    }
    QList<int> missing;
    for (int number = 1; number <= burstCount; ++number) {
        if (!found[number])
            missing.append(number);
    }
    const UdpSocketState socket = udpSocketOnPort(1010);
    return QStringLiteral("Rows for %1 of the %2 devices; missing: %3. Receive buffer granted: "
                          "%4 bytes. Lost, as the endpoint counts: %5; as the system counts at "
                          "the socket: %6, %7 bytes unread there; receive buffer errors in this "
                          "network: %8.")
        .arg(burstCount - missing.size())
        .arg(burstCount)
        .arg(missing.isEmpty() ? QStringLiteral("none") : numberRanges(missing))
        .arg(window.UDPPeerA->receiveBufferSize())
        .arg(window.UDPPeerA->lostCount())
        .arg(socket.drops)
        .arg(socket.queuedBytes)
        .arg(receiveBufferErrors());
}
