#pragma once

#include "scan/placeddevice.h"
#include "scan/requestsweep.h"
#include "scan/scantargets.h"
#include "scan/scanwarning.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class DeviceTable;
class UDPEndpoint;

// How a scan that listened ended.
struct ScanEnd
{
    int placed = 0; // rows placed since the rescan
    qint64 lostAnswers = 0; // dropped by the system at the socket
    qint64 answersOverTable = 0; // device answers that found every row taken
};

// One scan at a time, on the endpoint, the table and the sweep it owns: Rescan binds port 1010
// afresh, empties the table and sends the request, the sweep asks the targets, and the reply
// step places every answer, while the scan listens. What happens is raised as events, which
// the window, the command and the watch handle each in their way; every datagram is read here.
//
// The events are raised from the reply step itself: a handler connected directly sees each
// device as it is placed, with nothing queued or allocated for it.
class Scan : public QObject
{
    Q_OBJECT

public:
    explicit Scan(QObject *parent = nullptr);

    // For setting up before a Rescan (program words, adapters, for measuring its buffers).
    UDPEndpoint &endpoint() const { return *m_endpoint; }
    DeviceTable &table() const { return *m_table; }
    RequestSweep &sweep() const { return *m_sweep; }

    // How long the scan listens once the sweep's last request is out, then finishes; none:
    // until the next Rescan (the window's way).
    void setListenTime(std::optional<std::chrono::milliseconds> time) { m_listenTime = time; }
    // Finishes once this many rows are placed; 0: no such end.
    void setStopAfter(int rows) { m_stopAfter = rows; }

    // Rescan's steps, then the sweep of `targets` at `rate` a second; a scan under way ends
    // first, unfinished. False where nothing could be asked: port 1010 not bound, or the
    // broadcast refused and no targets to ask.
    bool Rescan(const QList<ScanTarget> &targets, int rate = RequestSweep::DefaultRate);
    // Ends the scan once the datagrams being raised are handled: Finished follows.
    void finishSoon();
    // Ends it now: the endpoint closed, Finished raised.
    void finish();
    // Stops at once, raising nothing more.
    void abandon();

    bool isListening() const { return m_listening; }
    int placed() const { return m_placed; }
    // The datagram last received, as text.
    const QString &replyBuffer() const { return m_replyBuffer; }

signals:
    // The request is on the wire, through at least one network.
    void RequestSent(const QString &request);
    void DevicePlaced(const PlacedDevice &device);
    // A run of datagrams has been handled, and the event loop gets its turn next.
    void RepliesHandled();
    // The system dropped answers at the socket: `count` since the rescan.
    void AnswersLost(qint64 count);
    void WarningRaised(const ScanWarning &warning);
    // The sweep's last request is out (or there was none to send).
    void SweepEnded();
    void Finished(const ScanEnd &end);

private:
    void HandleReply();
    void endSweep();

    UDPEndpoint *const m_endpoint;
    DeviceTable *const m_table;
    RequestSweep *const m_sweep;
    QTimer m_listenTimer;
    std::optional<std::chrono::milliseconds> m_listenTime;
    int m_stopAfter = 0;
    QString m_replyBuffer;
    int m_placed = 0;
    bool m_listening = false;
    bool m_finishing = false;
};
