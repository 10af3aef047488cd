/*
 * Runs the scanner's window through one Rescan and measures how it takes in the answers, or how
 * long a click on Refresh waits among them. showWindow() comes first; run() then hooks onto the
 * signals of the endpoint, the table and Text2, sends the request and spins a nested event loop
 * until one of the hooks or a watch timer quits it. The click goes through postClick(), and
 * eventFilter() stamps its delivery into members that run() turns into durations afterwards. Those
 * members keep the first press and release they see, so one object measures one click.
 */
#include "scannerreceiver.h"

#include "benchfigures.h"
#include "devicetable.h"
#include "picturebutton.h"
#include "simulatorprocess.h"
#include "udpendpoint.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Long enough for a burst of the largest answers to be taken in.
constexpr qint64 TrialLimitNs = 600'000'000'000;

// Waits in a nested event loop rather than sleeping, so that painting, timers and sockets go on
// meanwhile.
void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

ScannerReceiver::ScannerReceiver(QObject *parent)
    : QObject(parent)
{ }

// Polls for exposure at most 100 times 10 ms, about a second, and goes on even if the window was
// not exposed by then; the last 200 ms are spent either way.
void ScannerReceiver::showWindow()
{
    m_window.show();
    for (int i = 0; i < 100 && !(m_window.windowHandle() && m_window.windowHandle()->isExposed());
         ++i)
        settle(10);
    settle(200);
}

ScannerReceiver::Figures ScannerReceiver::run(const Settings &settings, SimulatorProcess &simulator)
{
    Figures figures;
    DeviceTable *const table = m_window.deviceTable();
    QEventLoop loop;
    qint64 start = 0;
    qint64 lastActivity = 0;
    // Zero means that no click was posted yet. The hooks below test it to ignore the table reset
    // and the Text2 change made by run()'s own Rescan.
    qint64 clickPostedAt = 0;

    // Connected after the window's own handler, so each runs once the datagram is handled.
    const QMetaObject::Connection raisedConnection
        = connect(m_window.UDPPeerA, &UDPEndpoint::DatagramArrived, this, [&](qint32) {
              ++figures.raised;
              lastActivity = BenchFigures::monotonicNanoseconds();
              // The count grows by one a datagram, so the equality holds once and a single click
              // is posted.
              if (settings.clickAfter > 0 && figures.raised == settings.clickAfter) {
                  figures.rowsAtClick = figures.placed;
                  // Cleared before the time is stamped, so the change this causes is not mistaken
                  // for the finished Rescan.
                  m_window.Text2->clear();
                  clickPostedAt = BenchFigures::monotonicNanoseconds();
                  postClick();
              }
          });
    const QMetaObject::Connection placedConnection
        = connect(table, &QAbstractItemModel::dataChanged, this, [&] {
              ++figures.placed;
              figures.lastPlacedNs = BenchFigures::monotonicNanoseconds() - start;
              // Reaching the expected rows ends the trial just when no click is planned; otherwise
              // the click's Rescan has to end it.
              if (settings.clickAfter == 0 && figures.placed >= settings.expected)
                  loop.quit();
          });
    // Rescan empties the table before it sends: when that starts, the click is being handled.
    const QMetaObject::Connection resetConnection
        = connect(table, &QAbstractItemModel::modelAboutToBeReset, this, [&] {
              if (clickPostedAt > 0 && figures.clickToRescanStartNs < 0)
                  figures.clickToRescanStartNs
                      = BenchFigures::monotonicNanoseconds() - clickPostedAt;
          });
    // Rescan sets Text2 to the request it sent: cleared before the click, so this tells when
    // the click's Rescan has run.
    const QMetaObject::Connection rescanConnection
        = connect(m_window.Text2, &QLineEdit::textChanged, this, [&](const QString &text) {
              if (clickPostedAt > 0 && !text.isEmpty() && figures.clickLatencyNs < 0) {
                  figures.clickLatencyNs = BenchFigures::monotonicNanoseconds() - clickPostedAt;
                  loop.quit();
              }
          });

    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, &loop, [&] {
        const qint64 now = BenchFigures::monotonicNanoseconds();
        // Both must hold, as answers may still be queued after the simulator has ended. An idleMs
        // of 1000 becomes 1,000,000,000 ns, one second of silence.
        if (simulator.hasEnded() && now - lastActivity > qint64(settings.idleMs) * 1'000'000)
            loop.quit();
        if (now - start > TrialLimitNs) {
            figures.error = u"the trial took too long"_s;
            loop.quit();
        }
    });

    // Asked for before Rescan() and read back after it, since the size granted can differ from the
    // one requested.
    m_window.UDPPeerA->setRequestedReceiveBufferSize(settings.bufferBytes);
    start = BenchFigures::monotonicNanoseconds();
    // Starts the idle clock at the request; left at zero, the first tick after the simulator's end
    // would count as a long silence.
    lastActivity = start;
    m_window.Rescan();
    figures.bufferGranted = m_window.UDPPeerA->receiveBufferSize();
    if (!m_window.UDPPeerA->isBound())
        figures.error = u"the scanner could not bind its port"_s;
    else {
        watch.start();
        loop.exec();
    }
    watch.stop();
    // The hooks capture locals of this function by reference and are connected to an object that
    // outlives it, so they have to be cut before returning.
    disconnect(raisedConnection);
    disconnect(placedConnection);
    disconnect(rescanConnection);
    disconnect(resetConnection);

    if (settings.clickAfter == 0) {
        // The rows as the table holds them, not as counted on the way.
        qint64 filled = 0;
        // Row 0 is passed over as the header: a RowCount() of 4 means that rows 1 to 3 are looked
        // at.
        for (int row = 1; row < table->RowCount(); ++row) {
            if (!table->CellText(row, DeviceTable::MacAddress).isEmpty())
                ++filled;
        }
        figures.placed = filled;
        figures.captionCurrent = m_window.tFoundDevice->text() == table->CountCaption();
        const QString lastDescription
            = table->CellText(table->RowCount() - 1, DeviceTable::Description);
        // An empty description is ruled out first, because the bare label would otherwise match a
        // text that ends in it.
        figures.text1Current = !lastDescription.isEmpty()
            && m_window.Text1->toPlainText().endsWith(u"description: "_s + lastDescription);
    } else if (clickPostedAt > 0) {
        // Without a delivery the duration keeps its -1, which tells it from a very short one.
        if (m_pressDeliveredAt > 0)
            figures.clickToPressNs = m_pressDeliveredAt - clickPostedAt;
        if (m_releaseDeliveredAt > 0)
            figures.clickToReleaseNs = m_releaseDeliveredAt - clickPostedAt;
    }
    // An earlier error, such as the failed bind or the time limit, is kept because it explains the
    // missing click.
    if (settings.clickAfter > 0 && figures.clickLatencyNs < 0 && figures.error.isEmpty()) {
        figures.error = u"the click's Rescan never ran"_s;
    }
    return figures;
}

// Notes the time and lets the event through to the button, whose own handling starts the Rescan.
bool ScannerReceiver::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.cmdRefresh) {
        if (event->type() == QEvent::MouseButtonPress && m_pressDeliveredAt == 0)
            m_pressDeliveredAt = BenchFigures::monotonicNanoseconds();
        else if (event->type() == QEvent::MouseButtonRelease && m_releaseDeliveredAt == 0)
            m_releaseDeliveredAt = BenchFigures::monotonicNanoseconds();
    }
    return QObject::eventFilter(watched, event);
}

void ScannerReceiver::postClick()
{
    // Installed before the events are posted, so that neither can reach the button unseen.
    m_window.cmdRefresh->installEventFilter(this);
    // A press and a release at the button's centre, as a real click arrives: through the
    // event queue, behind whatever is queued already.
    QWidget *const button = m_window.cmdRefresh;
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    // postEvent() takes ownership of the event, hence the release() from the unique_ptr.
    QCoreApplication::postEvent(button,
                                std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, centre,
                                                              global, Qt::LeftButton,
                                                              Qt::LeftButton, Qt::NoModifier)
                                    .release());
    // The buttons argument is the state after the event: the left one is held at the press, none
    // at the release.
    QCoreApplication::postEvent(button,
                                std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, centre,
                                                              global, Qt::LeftButton, Qt::NoButton,
                                                              Qt::NoModifier)
                                    .release());
}
