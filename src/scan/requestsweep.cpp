#include "scan/requestsweep.h"

#include "discovery/common/systemerror.h"
#include "discovery/endpoint/udpendpoint.h"
#include "scan/endpointsweepsender.h"
#include "scan/eventloopsweepclock.h"

#include <QHostAddress>
#include <QLocale>
#include <QNetworkAddressEntry>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// How long the budget may save up while the event loop is busy: about a frame.
constexpr double BudgetSeconds = 0.016;
// Sends in one turn at most, so that a turn stays short; a high rate takes more, or it could
// not be met.
constexpr int SendsPerTurn = 256;
// Turns a second at most: a slow rate needs fewer.
constexpr int TurnsPerSecond = 1000;

} // namespace

RequestSweep::RequestSweep(QObject *parent)
    : RequestSweep(std::make_unique<EventLoopSweepClock>(), parent)
{ }

RequestSweep::RequestSweep(std::unique_ptr<SweepClock> clock, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
{
    m_clock->onTimeout([this] { sendDue(); });
}

quint64 RequestSweep::start(UDPEndpoint &endpoint, const QList<ScanTarget> &targets,
                            const QByteArray &payload, int rate)
{
    return start(std::make_unique<EndpointSweepSender>(endpoint),
                 AddressesToAsk(targets, NetworkSpans(endpoint.broadcastNetworks())), payload,
                 rate);
}

quint64 RequestSweep::start(std::unique_ptr<SweepSender> sender, const QList<AddressSpan> &spans,
                            const QByteArray &payload, int rate)
{
    stop();
    m_sender = std::move(sender);
    m_spans = spans;
    m_span = 0;
    m_next = m_spans.isEmpty() ? 0 : m_spans.constFirst().first;
    m_payload = payload;
    m_rate = std::clamp(rate, 1, MaxRate);
    const int interval = std::clamp(TurnsPerSecond / int(m_rate), 1, 100);
    // At least what one turn brings and a request more, so that a slow rate loses nothing to
    // the cap between two turns.
    m_budgetLimit = std::max(m_rate * BudgetSeconds, 1.0 + m_rate * interval / 1000.0);
    m_sendsPerTurn = std::max(SendsPerTurn, 2 * int(m_rate) / TurnsPerSecond);
    m_budget = 1; // the first request goes out at once
    m_total = AddressCount(m_spans);
    m_sent = m_failed = m_retries = 0;
    m_failures.clear();
    if (m_total == 0)
        return 0;
    m_budgetAt = m_clock->nsecsElapsed();
    m_clock->startTimer(interval);
    sendDue();
    return m_total;
}

void RequestSweep::stop()
{
    m_clock->stopTimer();
    m_spans.clear();
}

void RequestSweep::sendDue()
{
    if (!m_sender || !m_sender->isOpen()) {
        stop();
        return;
    }
    const qint64 now = m_clock->nsecsElapsed();
    m_budget = std::min(m_budgetLimit, m_budget + double(now - m_budgetAt) * m_rate / 1e9);
    m_budgetAt = now;
    for (int turn = 0; turn < m_sendsPerTurn && m_budget >= 1; ++turn) {
        const SweepSender::Result result = m_sender->send(quint32(m_next), m_payload);
        if (result.status == SweepSender::Status::BufferFull) {
            // Room comes as the system sends what waits: the same request goes at the next turn.
            ++m_retries;
            break;
        }
        m_budget -= 1;
        if (result.status == SweepSender::Status::Sent) {
            ++m_sent;
        } else {
            ++m_failed;
            Failure &failure = m_failures[result.error];
            if (failure.count++ == 0)
                failure.firstAddress = quint32(m_next);
        }
        if (!advance()) {
            stop();
            emit SweepEnded();
            return;
        }
    }
}

// Moves to the next address; false once every one was asked.
bool RequestSweep::advance()
{
    if (m_next < m_spans[m_span].last) {
        ++m_next;
        return true;
    }
    if (++m_span >= m_spans.size())
        return false;
    m_next = m_spans[m_span].first;
    return true;
}

QString RequestSweep::failureText() const
{
    if (m_failures.isEmpty())
        return QString();
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    QStringList reasons;
    for (auto it = m_failures.cbegin(); it != m_failures.cend(); ++it) {
        const QString address = QHostAddress(it->firstAddress).toString();
        reasons.append(it->count == 1 ? tr("%1: %2").arg(address, SystemErrorText(it.key()))
                                      : tr("%1 and %2 more: %3")
                                            .arg(address, locale.toString(it->count - 1),
                                                 SystemErrorText(it.key())));
    }
    return tr("The request could not be sent to %1 of %2 addresses. %3. Check the routes to "
              "those networks (ip route), then press Refresh.")
        .arg(locale.toString(m_failed), locale.toString(m_total), reasons.join(u"; "_s));
}

QList<AddressSpan> NetworkSpans(const QList<QNetworkAddressEntry> &entries)
{
    QList<AddressSpan> spans;
    for (const QNetworkAddressEntry &entry : entries) {
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            spans.append(NetworkSpan(entry.ip().toIPv4Address(), entry.prefixLength()));
    }
    return spans;
}
