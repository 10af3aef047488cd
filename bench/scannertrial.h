#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QEventLoop;
class Simulator;
class UDPServe;

// The real scanner window taking in what the simulator sends, watched from outside through
// its signals and controls: when rows are placed, how long the window thread takes for each
// datagram, how soon a click on Refresh is served, and what the memory does.
class ScannerTrial : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        // The receive buffer to ask for, for each socket; 0 keeps the scanner's own request.
        int bufferBytes = 0;
        // The sockets to bind; 0 keeps the scanner's own group.
        int sockets = 0;
        // Ends once this many rows are placed; 0 waits until nothing comes any more.
        qint64 expectedRows = 0;
        // A click on Refresh: after this many datagrams were raised, this long after the
        // request, or once the simulator has ended (then the trial measures the memory
        // afterwards); the trial ends once its Rescan has run.
        qint64 clickAfterRaised = 0;
        int clickAtMs = 0;
        bool refreshAtEnd = false;
        // Closes the window this long after the request, and ends.
        int closeAtMs = 0;
        // Holds the window's thread busy this long right after the request, as a window
        // whose X server has stopped is held: it takes nothing from the endpoint meanwhile.
        int stallMs = 0;
        // How long nothing is raised, after the simulator has ended, before the trial ends.
        int idleMs = 1000;
        // Reads the resident memory at the request and makes VmHWM the peak from there on.
        bool peakFromRequest = false;
        int limitSeconds = 600;
    };

    ScannerTrial();
    ~ScannerTrial() override;

    // Shows the window and lets it settle. Its load sends a request that nobody answers yet.
    void showWindow();
    // Sends the request again through a Rescan and watches until the trial ends.
    QJsonObject run(const Settings &settings, const Simulator &simulator);
    // Destroys the window, as the end of the program does.
    void destroyWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void customEvent(QEvent *event) override;

private:
    struct RunEnd
    {
        qint64 atNs = 0;
        qint64 raised = 0;
        bool captionCurrent = false;
    };

    void handled();
    void runEnded();
    void placed();
    void click();
    void rescanDone();
    void watch();
    bool rowsInOrder() const;
    QJsonObject figures() const;

    std::unique_ptr<UDPServe> m_window;
    Settings m_settings;
    const Simulator *m_simulator = nullptr;
    QEventLoop *m_loop = nullptr;

    qint64 m_startNs = 0;
    qint64 m_cpuStartNs = 0;
    qint64 m_raised = 0;
    qint64 m_placed = 0;
    qint64 m_lastPlacedNs = 0;
    qint64 m_lastRaisedNs = 0;
    // The end of the last datagram's handling, and whether its run goes on: within a run the
    // time between two ends is the time the window thread spent on the second datagram.
    qint64 m_lastHandledNs = 0;
    bool m_inRun = false;
    bool m_markerPosted = false;
    QList<double> m_handlingUs;
    QList<RunEnd> m_runEnds;

    qint64 m_clickPostedNs = 0;
    qint64 m_pressNs = 0;
    qint64 m_releaseNs = 0;
    qint64 m_emptyingNs = 0;
    qint64 m_rescanDoneNs = 0;
    qint64 m_rowsAtClick = 0;
    qint64 m_rssBeforeRefreshKiB = 0;
    qint64 m_rssAfterRefreshKiB = 0;
    qint64 m_rssBeforeStallKiB = 0;
    qint64 m_rssAtStallEndKiB = 0;
    qint64 m_peakAtStallEndKiB = 0;
    qint64 m_closedAtNs = 0;
    qint64 m_rssAtRequestKiB = 0;
    QString m_stopped; // why the trial stopped before its end, if it did
    QString m_error;
};
