/*
 * Measures one trial of the scanner's window and returns the figures as a JSON object. After
 * showWindow(), run() connects its slots, sends the request through Rescan() and spins an event
 * loop, in which handled(), placed(), click(), rescanDone() and watch() stamp times and counts
 * into members; figures() turns these into results once the loop has quit. A stamp of zero means
 * that the event has not happened, and many tests rely on it. Nothing here sets the stamps back,
 * so a new trial takes a new object.
 */
#include "scannertrial.h"

#include "discovery/endpoint/udpendpoint.h"
#include "harness.h"
#include "support/simulator.h"
#include "table/devicetable.h"
#include "window/picturebutton.h"
#include "window/udpserve.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Posted at the first datagram of a run: delivered once the event loop has its turn, after
// the run.
const QEvent::Type RunMarker = QEvent::Type(QEvent::registerEventType());

// Keeps events flowing while it waits, which a plain sleep would not.
void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Keeps the fraction: 1,500,000 ns gives 1.5.
double milliseconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e6;
}

} // namespace

ScannerTrial::ScannerTrial()
    : m_window(std::make_unique<UDPServe>())
{ }

// Defined here, where UDPServe is a complete type, as the unique_ptr needs it to be for deleting
// the window.
ScannerTrial::~ScannerTrial() = default;

// Waits up to about a second, 100 turns of 10 ms, for the window to be exposed, then 200 ms more
// in any case.
void ScannerTrial::showWindow()
{
    m_window->show();
    for (int i = 0; i < 100 && !(m_window->windowHandle() && m_window->windowHandle()->isExposed());
         ++i)
        settle(10);
    settle(200);
}

// Lets a caller end the window ahead of this object. run() and showWindow() use the window without
// a check, so they must not follow.
void ScannerTrial::destroyWindow()
{
    m_window.reset();
}

QJsonObject ScannerTrial::run(const Settings &settings, const Simulator &simulator)
{
    m_settings = settings;
    // Just the address is kept, and watch() reads it on each tick: the simulator has to live until
    // run() returns.
    m_simulator = &simulator;
    UDPEndpoint *const endpoint = m_window->UDPPeerA;
    DeviceTable *const table = m_window->deviceTable();
    // Connected after the window's own handlers, so each runs once the window's has.
    connect(endpoint, &UDPEndpoint::DatagramArrived, this, &ScannerTrial::handled);
    // A run can end by this signal or by the posted marker; runEnded() records whichever comes
    // first.
    connect(endpoint, &UDPEndpoint::DatagramRunEnded, this, [this] { runEnded(); });
    connect(table, &QAbstractItemModel::dataChanged, this, &ScannerTrial::placed);
    // Rescan empties the table before it sends: when that starts, the click is being handled.
    connect(table, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The Rescan that run() itself starts also resets the table, but no click is posted by
        // then, so it is passed over.
        if (m_clickPostedNs > 0 && m_emptyingNs == 0)
            m_emptyingNs = Bench::nowNs();
    });
    // Rescan sets Text2 to the request it sent: cleared before the click, so this tells when
    // the click's Rescan has run.
    connect(m_window->Text2, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_clickPostedNs > 0 && !text.isEmpty() && m_rescanDoneNs == 0)
            rescanDone();
    });
    m_window->cmdRefresh->installEventFilter(this);

    endpoint->setRequestedReceiveBufferSize(settings.bufferBytes);
    endpoint->setRequestedSocketCount(settings.sockets);
    // Reset right before the request, so the peak leaves out what showing the window took.
    if (settings.peakFromRequest) {
        if (!Bench::resetPeakMemory())
            return {{u"error"_s, u"the peak memory cannot be reset"_s}};
        m_rssAtRequestKiB = Bench::memoryKiB("VmRSS");
    }
    // Both clocks start before Rescan(), so the cost of emptying the table and sending the request
    // counts too.
    m_startNs = Bench::nowNs();
    m_cpuStartNs = Bench::threadCpuNs();
    m_window->Rescan();
    const int granted = endpoint->receiveBufferSize();
    const int sockets = endpoint->socketCount();
    if (!endpoint->isBound())
        return {{u"error"_s, u"the scanner could not bind its port"_s}};
    if (settings.stallMs > 0) {
        m_rssBeforeStallKiB = Bench::memoryKiB("VmRSS");
        // Blocks this thread on purpose: its event loop stands still, so no answer is handled here
        // while they pile up. VmRSS is the memory resident now, VmHWM its highest value so far.
        std::this_thread::sleep_for(std::chrono::milliseconds(settings.stallMs));
        m_rssAtStallEndKiB = Bench::memoryKiB("VmRSS");
        m_peakAtStallEndKiB = Bench::memoryKiB("VmHWM");
    }

    // The timers go with the loop, at the trial's end.
    QEventLoop loop;
    // Set just while the loop is there; click() and rescanDone() test it before they act.
    m_loop = &loop;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, &ScannerTrial::watch);
    watcher.start(10);
    // The loop is the timer's context, so a click still due when the trial ends is dropped
    // together with the loop.
    if (settings.clickAtMs > 0)
        QTimer::singleShot(settings.clickAtMs, &loop, [this] { click(); });
    if (settings.closeAtMs > 0) {
        QTimer::singleShot(settings.closeAtMs, &loop, [this] {
            // Stamped before close(), so the time that closing takes lies after it.
            m_closedAtNs = Bench::nowNs();
            m_window->close();
            m_loop->quit();
        });
    }
    loop.exec();
    m_loop = nullptr;
    // Cuts the signals of these three to this object, so that later activity in the window no
    // longer changes the figures.
    for (QObject *watched : std::initializer_list<QObject *> {endpoint, table, m_window->Text2})
        watched->disconnect(this);
    // An error replaces the figures altogether, unlike a trial stopped by its time limit, which
    // still reports what it has.
    if (!m_error.isEmpty())
        return {{u"error"_s, m_error}};

    QJsonObject result = figures();
    // By the reader's own count of what it held for datagrams; 0 once a click closed it.
    result.insert(u"heldPeakKiB"_s, double(endpoint->readerHeldPeak()) / 1024);
    if (m_rssAtRequestKiB > 0)
        result.insert(u"rssAtRequestKiB"_s, m_rssAtRequestKiB);
    result.insert(u"bufferGranted"_s, granted);
    result.insert(u"sockets"_s, sockets);
    return result;
}

void ScannerTrial::handled()
{
    const qint64 now = Bench::nowNs();
    ++m_raised;
    m_lastRaisedNs = now;
    // Within a run, the time since the previous datagram was handled is the cost of handling this
    // one. The first of a run has no such start and just sets it: a run of 5 gives 4 samples.
    if (m_inRun) {
        m_handlingUs.append(double(now - m_lastHandledNs) / 1e3);
    } else {
        m_inRun = true;
        // exchange() returns the old flag, so at most one marker is in the queue at a time.
        if (!std::exchange(m_markerPosted, true))
            QCoreApplication::postEvent(this, std::make_unique<QEvent>(RunMarker).release());
    }
    m_lastHandledNs = now;
    if (m_settings.clickAfterRaised > 0 && m_raised == m_settings.clickAfterRaised)
        click();
}

void ScannerTrial::customEvent(QEvent *event)
{
    if (event->type() != RunMarker)
        return QObject::customEvent(event);
    // Cleared before the run is closed, so that the next run can post a marker of its own.
    m_markerPosted = false;
    runEnded();
}

void ScannerTrial::runEnded()
{
    // The marker may arrive after destroyWindow(), or after the endpoint's signal has already
    // closed the run; either way there is nothing to record.
    if (!m_window || !std::exchange(m_inRun, false))
        return;
    const DeviceTable *const table = m_window->deviceTable();
    // Whether this was the last run is not known yet, so each end is kept with its count and
    // figures() picks among them.
    m_runEnds.append(
        RunEnd {Bench::nowNs(), m_raised, m_window->tFoundDevice->text() == table->CountCaption()});
}

void ScannerTrial::placed()
{
    ++m_placed;
    m_lastPlacedNs = Bench::nowNs();
    // An expectedRows of 0 turns this end off and leaves the trial to watch() or a click.
    if (m_settings.expectedRows > 0 && m_placed >= m_settings.expectedRows)
        m_loop->quit();
}

void ScannerTrial::click()
{
    // Makes repeated calls harmless: watch() asks for the click again on each tick once the
    // simulator has ended.
    if (m_clickPostedNs > 0 || !m_loop)
        return;
    m_rowsAtClick = m_placed;
    if (m_settings.refreshAtEnd)
        m_rssBeforeRefreshKiB = Bench::memoryKiB("VmRSS");
    // Emptied while the click's stamp is still zero, so this change of Text2 is not taken for the
    // finished Rescan.
    m_window->Text2->clear();
    m_clickPostedNs = Bench::nowNs();
    // A press and a release at the button's centre, as a real click arrives: through the
    // event queue, behind whatever is queued already.
    QWidget *const button = m_window->cmdRefresh;
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    // Each pair holds the event and the buttons still down after it: the left one at the press,
    // none at the release.
    for (const auto &[type, buttons] : {std::pair {QEvent::MouseButtonPress, Qt::LeftButton},
                                        std::pair {QEvent::MouseButtonRelease, Qt::NoButton}}) {
        QCoreApplication::postEvent(button,
                                    std::make_unique<QMouseEvent>(type, centre, global,
                                                                  Qt::LeftButton, buttons,
                                                                  Qt::NoModifier)
                                        .release());
    }
}

void ScannerTrial::rescanDone()
{
    m_rescanDoneNs = Bench::nowNs();
    // With refreshAtEnd the trial goes on after the Rescan, until watch() finds the window idle
    // and reads the memory.
    if (!m_settings.refreshAtEnd && m_loop)
        m_loop->quit();
}

// Installed on cmdRefresh alone, so the watched object needs no test. The first press and release
// count, and both go on to the button.
bool ScannerTrial::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && m_pressNs == 0)
        m_pressNs = Bench::nowNs();
    else if (event->type() == QEvent::MouseButtonRelease && m_releaseNs == 0)
        m_releaseNs = Bench::nowNs();
    return QObject::eventFilter(watched, event);
}

void ScannerTrial::watch()
{
    const qint64 now = Bench::nowNs();
    // The end of the click's Rescan counts as activity, so the idle time starts anew after it.
    const qint64 lastActivity = std::max({m_startNs, m_lastRaisedNs, m_rescanDoneNs});
    const bool idle
        = m_simulator->hasEnded() && now - lastActivity > qint64(m_settings.idleMs) * 1'000'000;
    const bool clicks
        = m_settings.clickAfterRaised > 0 || m_settings.clickAtMs > 0 || m_settings.refreshAtEnd;
    // Asked for before the idle test below, which then sees the click as waiting and lets the
    // trial go on.
    if (m_settings.refreshAtEnd && m_simulator->hasEnded())
        click();
    // A posted click waits for its turn, however long the window paints; the limit ends it.
    const bool clickWaiting = m_clickPostedNs > 0 && m_rescanDoneNs == 0;
    // A trial with a closing time is not ended by silence; its own timer or the limit does that.
    if (idle && m_settings.closeAtMs == 0 && !clickWaiting) {
        // Silence without the planned click, as when fewer datagrams came than clickAfterRaised,
        // makes the trial an error.
        if (clicks && m_clickPostedNs == 0)
            m_error = u"nothing more came before the click"_s;
        else if (m_settings.refreshAtEnd)
            m_rssAfterRefreshKiB = Bench::memoryKiB("VmRSS");
        m_loop->quit();
    }
    if (now - m_startNs > qint64(m_settings.limitSeconds) * 1'000'000'000) {
        // Kept apart from m_error, so the figures are still returned, marked as stopped.
        m_stopped = u"not done after %1 s"_s.arg(m_settings.limitSeconds);
        m_loop->quit();
    }
}

// The simulator numbers its answers in the order it sends them, "Simulated device N": the rows
// hold them in that order, with gaps only where answers were lost.
bool ScannerTrial::rowsInOrder() const
{
    const DeviceTable *const table = m_window->deviceTable();
    // Starting at zero means that the first row needs a positive number.
    qint64 previous = 0;
    for (int row = 1; row < table->rowCountWithHeader(); ++row) {
        const QString description = table->cellText(row, DeviceTable::Description);
        bool number = false;
        // Takes the last word: "Simulated device 12" gives 12. An empty description gives no
        // number, so an unfilled row fails the check.
        const qint64 sent = description.section(u' ', -1).toLongLong(&number);
        // Strictly rising: 1, 2, 5 passes with its gap, while 1, 3, 2 and a repeated 2 fail.
        if (!number || sent <= previous)
            return false;
        previous = sent;
    }
    return true;
}

// A key is left out when its event did not happen, so a reader has to test for it rather than
// expect a zero.
QJsonObject ScannerTrial::figures() const
{
    QJsonObject result {
        {u"raised"_s, m_raised},
        {u"placed"_s, m_placed},
        {u"elapsedMs"_s, m_placed > 0 ? milliseconds(m_lastPlacedNs - m_startNs) : 0.0},
        {u"lastRaisedMs"_s, milliseconds(m_lastRaisedNs - m_startNs)},
        {u"handlingMedianUs"_s, Bench::median(m_handlingUs)},
        {u"handlingTimed"_s, m_handlingUs.size()},
        {u"runs"_s, m_runEnds.size()},
        {u"cpuPerRaisedUs"_s,
         m_raised > 0 ? double(Bench::threadCpuNs() - m_cpuStartNs) / 1e3 / double(m_raised) : 0},
    };
    if (!m_stopped.isEmpty())
        result.insert(u"stopped"_s, m_stopped);
    // The raw clock reading, not a duration since the start like the figures in ms.
    if (m_closedAtNs > 0)
        result.insert(u"closedAtNs"_s, m_closedAtNs);

    if (m_closedAtNs > 0)
        return result; // nothing more to do before the window goes
    const DeviceTable *const table = m_window->deviceTable();
    if (m_clickPostedNs == 0) {
        // The rows as the table holds them, not as counted on the way.
        qint64 filled = 0;
        for (int row = 1; row < table->rowCountWithHeader(); ++row)
            filled += table->isFilled(row) ? 1 : 0;
        // Replaces the count of table changes inserted above.
        result.insert(u"placed"_s, filled);
        result.insert(u"outOfOrder"_s, rowsInOrder() ? 0 : 1);
        result.insert(u"endpointLost"_s, m_window->UDPPeerA->lostCount());
        // Through: the first end of a run after which nothing more was raised, with the
        // caption current.
        for (const RunEnd &end : m_runEnds) {
            // With 25 raised in all and run ends at 10, 25 and 25, the second is taken if its
            // caption was current. A stopped trial gets no such time, as more answers might have
            // come.
            if (m_stopped.isEmpty() && end.raised == m_raised && end.captionCurrent) {
                result.insert(u"throughAtNs"_s, end.atNs);
                break;
            }
        }
    } else {
        result.insert(u"rowsAtClick"_s, m_rowsAtClick);
        const std::pair<QString, qint64> sinceClick[] {{u"clickToPressMs"_s, m_pressNs},
                                                       {u"clickToReleaseMs"_s, m_releaseNs},
                                                       {u"clickToEmptyingMs"_s, m_emptyingNs},
                                                       {u"clickLatencyMs"_s, m_rescanDoneNs}};
        for (const auto &[key, at] : sinceClick) {
            // Measured from the posting of the click, so it includes the wait behind events queued
            // before it.
            if (at > 0)
                result.insert(key, milliseconds(at - m_clickPostedNs));
        }
    }
    if (m_rssBeforeStallKiB > 0) {
        result.insert(u"rssBeforeStallKiB"_s, m_rssBeforeStallKiB);
        result.insert(u"rssAtStallEndKiB"_s, m_rssAtStallEndKiB);
        result.insert(u"peakAtStallEndKiB"_s, m_peakAtStallEndKiB);
    }
    // Set by watch() when a refreshAtEnd trial falls idle; a trial cut off by the limit before
    // that has neither figure.
    if (m_rssAfterRefreshKiB > 0) {
        result.insert(u"rssBeforeRefreshKiB"_s, m_rssBeforeRefreshKiB);
        result.insert(u"rssAfterRefreshKiB"_s, m_rssAfterRefreshKiB);
    }
    return result;
}
