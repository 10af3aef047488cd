#pragma once

#include "scan/scantargets.h"
#include "scan/sweepclock.h"
#include "scan/sweepsender.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

class QNetworkAddressEntry;
class UDPEndpoint;

// Sends the request to each address of the targets, one datagram each, at a steady pace, from
// the thread it lives in: between two sends the event loop runs, so that answers are read and
// placed and clicks are served while a sweep goes out.
//
// The pace is a budget that fills at `rate` a second and holds at most a frame's worth (16 ms),
// so that a sweep never runs faster than its rate, and a busy moment of the event loop
// is made up for without a burst. A send that the system refuses for a full buffer waits
// and goes again; every other refusal is counted and told in failureText().
//
// The time and the wakes come from a SweepClock, and the requests go through a SweepSender,
// so that the pace can be tried on a clock driven by hand; the programs give the endpoint.
class RequestSweep : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultRate = 10'000;
    static constexpr int MaxRate = 1'000'000;

    // Woken by the event loop of the thread it is made in.
    explicit RequestSweep(QObject *parent = nullptr);
    // Woken by `clock`, and reading the time from it.
    explicit RequestSweep(std::unique_ptr<SweepClock> clock, QObject *parent = nullptr);

    // Starts sending `payload` through the endpoint to every address of the targets that the
    // endpoint's last broadcast did not already reach, each once, at most `rate` a second; a
    // sweep under way is stopped first. Gives how many addresses are to be asked: none, and
    // nothing is sent and SweepEnded is not raised.
    quint64 start(UDPEndpoint &endpoint, const QList<ScanTarget> &targets,
                  const QByteArray &payload, int rate = DefaultRate);
    // The same through `sender`, to every address of `spans` (which do not overlap) in their
    // order.
    quint64 start(std::unique_ptr<SweepSender> sender, const QList<AddressSpan> &spans,
                  const QByteArray &payload, int rate = DefaultRate);
    // Sends nothing more.
    void stop();

    bool isRunning() const { return m_clock->isTimerActive(); }
    quint64 total() const { return m_total; }
    // Requests sent so far, and those the system refused for good.
    quint64 sentCount() const { return m_sent; }
    quint64 failedCount() const { return m_failed; }
    // How often a send waited for room in the send buffer.
    quint64 retryCount() const { return m_retries; }
    // What went wrong, in words: every kind of refusal with the first address it befell and
    // how many it befell; empty when every request went out.
    QString failureText() const;

signals:
    // The last request is on its way (or was refused): the sweep is over.
    void SweepEnded();

private:
    void sendDue();
    bool advance();

    const std::unique_ptr<SweepClock> m_clock;
    std::unique_ptr<SweepSender> m_sender;
    QList<AddressSpan> m_spans;
    qsizetype m_span = 0;
    quint64 m_next = 0; // the next address to ask, in m_spans[m_span]
    QByteArray m_payload;
    double m_rate = DefaultRate;
    double m_budget = 0; // requests that may go out now
    double m_budgetLimit = 1;
    int m_sendsPerTurn = 1;
    qint64 m_budgetAt = 0; // m_clock's nanoseconds when the budget was last filled
    quint64 m_total = 0;
    quint64 m_sent = 0;
    quint64 m_failed = 0;
    quint64 m_retries = 0;
    struct Failure
    {
        quint32 firstAddress = 0;
        quint64 count = 0;
    };
    QMap<int, Failure> m_failures; // by the system's error code
};

// The address spans of IPv4 networks, as the system describes its adapters' addresses.
QList<AddressSpan> NetworkSpans(const QList<QNetworkAddressEntry> &entries);
