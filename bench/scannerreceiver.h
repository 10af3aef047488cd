#pragma once

#include "udpserve.h"

#include <QObject>
#include <QString>

class SimulatorProcess;

// The real scanner taking in a burst: its window, endpoint and table as the program has them,
// watched from outside through their signals.
class ScannerReceiver : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        qint64 expected = 0;
        // The receive buffer to ask for; 0 keeps the scanner's own request.
        int bufferBytes = 0;
        // Posts a click on Refresh once this many datagrams were raised; 0 never does.
        qint64 clickAfter = 0;
        int idleMs = 1000;
    };
    struct Figures
    {
        qint64 raised = 0; // datagrams the endpoint raised
        qint64 placed = 0; // rows filled
        qint64 lastPlacedNs = 0; // from the request to the last row placed
        int bufferGranted = 0;
        qint64 clickLatencyNs = -1; // from posting the click to its Rescan having run
        qint64 clickToRescanStartNs = -1; // from posting the click to the table being emptied
        qint64 clickToPressNs = -1; // from posting the click to the press reaching the button
        qint64 clickToReleaseNs = -1;
        qint64 rowsAtClick = 0;
        bool captionCurrent = false; // the caption counts the rows
        bool text1Current = false; // Text1 holds the answer of the last row placed
        QString error;
    };

    explicit ScannerReceiver(QObject *parent = nullptr);

    // Shows the window and lets it settle. Its load sends a request that nobody answers yet.
    void showWindow();
    // Sends the request again through a Rescan and takes the answers, until `expected` rows
    // are placed or the simulator has ended and nothing came for idleMs.
    Figures run(const Settings &settings, SimulatorProcess &simulator);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void postClick();

    qint64 m_pressDeliveredAt = 0;
    qint64 m_releaseDeliveredAt = 0;

    UDPServe m_window;
};
