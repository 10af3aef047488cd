#include "scan/scan.h"

#include "discovery/endpoint/udpendpoint.h"
#include "discovery/reply/datagramtext.h"
#include "discovery/reply/echomessages.h"
#include "process/freedmemory.h"
#include "table/devicetable.h"

#include <QCoreApplication>

namespace {

// The window's words: they are translated in its context.
QString windowTr(const char *text)
{
    return QCoreApplication::translate("UDPServe", text);
}

} // namespace

Scan::Scan(QObject *parent)
    : QObject(parent)
    , m_endpoint(new UDPEndpoint(this))
    , m_table(new DeviceTable(this))
    , m_sweep(new RequestSweep(this))
{
    m_listenTimer.setSingleShot(true);
    m_listenTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_listenTimer, &QTimer::timeout, this, &Scan::finish);
    connect(m_endpoint, &UDPEndpoint::DatagramArrived, this, &Scan::HandleReply);
    connect(m_endpoint, &UDPEndpoint::DatagramRunEnded, this, [this] {
        if (m_listening)
            emit RepliesHandled();
    });
    connect(m_endpoint, &UDPEndpoint::DatagramsLost, this, [this](qint64 count) {
        if (m_listening)
            emit AnswersLost(count);
    });
    connect(m_sweep, &RequestSweep::SweepEnded, this, &Scan::endSweep);
}

bool Scan::Rescan(const QList<ScanTarget> &targets, int rate)
{
    // A sweep and a listening time under way belong to the scan that this one replaces.
    m_sweep->stop();
    m_listenTimer.stop();
    m_listening = false;
    m_finishing = false;
    m_placed = 0;

    m_endpoint->CloseEndpoint();
    m_endpoint->SetRemoteHost(QString::fromLatin1(Discovery::BroadcastHost));
    m_endpoint->SetRemotePort(Discovery::DevicePort);
    m_endpoint->SetLocalPort(Discovery::ScannerPort);
    if (const Outcome bound = m_endpoint->BindLocalPort(qint16(Discovery::ScannerPort)); !bound) {
        emit WarningRaised({ScanWarning::CannotListen,
                            windowTr("The scanner cannot listen for answers."), bound.errorText()});
        return false;
    }
    m_listening = true;
    m_table->EmptyForRescan();
    const QString request = EchoRequest();
    const Outcome sent = m_endpoint->SendText(request);
    // After the send, so that the request never waits for the heap's trim.
    ReturnFreedMemory();
    if (!sent) {
        emit WarningRaised({ScanWarning::CannotSend,
                            windowTr("The scanner cannot send its request."), sent.errorText()});
        // The targets are asked at their own addresses, through routes of their own: they
        // need no broadcast.
        if (targets.isEmpty())
            return false;
    } else {
        emit RequestSent(request);
        // The request reached some of the networks: the warning names the adapters it missed.
        if (!sent.warningText().isEmpty())
            emit WarningRaised({ScanWarning::NetworksMissed,
                                windowTr("The scanner cannot send its request on every network."),
                                sent.warningText()});
    }
    // The targets are asked at a steady pace, while the answers are read and placed.
    if (m_sweep->start(*m_endpoint, targets, EncodeDatagram(request), rate) == 0)
        endSweep();
    return true;
}

// The reply step for the datagram being raised: its text replaces the reply buffer, and a
// device answer is placed in the table.
void Scan::HandleReply()
{
    if (!m_listening)
        return;
    m_replyBuffer = m_endpoint->ReceiveText();
    if (std::optional<DeviceRecord> record = ParseEchoReply(m_replyBuffer)) {
        const QString sender = m_endpoint->SenderAddress();
        if (const int row = m_table->PlaceDevice(*record, sender); row > 0) {
            ++m_placed;
            emit DevicePlaced({*std::move(record), sender, m_endpoint->ArrivalAdapter(),
                               m_endpoint->MillisecondsSinceRequest(), row});
            if (m_stopAfter > 0 && m_placed >= m_stopAfter)
                finishSoon();
        }
    }
}

void Scan::endSweep()
{
    if (const QString failures = m_sweep->failureText(); !failures.isEmpty())
        emit WarningRaised({ScanWarning::TargetsMissed,
                            windowTr("The scanner cannot send its request to every target."),
                            failures});
    emit SweepEnded();
    // The listening time counts from the sweep's last request.
    if (m_listenTime && m_listening)
        m_listenTimer.start(*m_listenTime);
}

void Scan::finishSoon()
{
    // The endpoint may be in the middle of raising datagrams: the scan ends after them.
    m_listening = false;
    QMetaObject::invokeMethod(this, &Scan::finish, Qt::QueuedConnection);
}

void Scan::finish()
{
    // The time may run out while an early stop waits for its turn.
    if (m_finishing)
        return;
    m_finishing = true;
    m_listening = false;
    m_sweep->stop();
    m_listenTimer.stop();
    const ScanEnd end {m_placed, m_endpoint->lostCount(), m_table->answersOverTable()};
    m_endpoint->CloseEndpoint();
    emit Finished(end);
}

void Scan::abandon()
{
    m_listening = false;
    m_finishing = true;
    m_sweep->stop();
    m_listenTimer.stop();
}
