#include "discovery/common/systemerror.h"
#include "scan/requestsweep.h"
#include "scan/sweepclock.h"
#include "scan/sweepsender.h"

#include <QHash>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

quint32 ip(const char *text)
{
    return QHostAddress(QString::fromLatin1(text)).toIPv4Address();
}

// Time that moves only when the test moves it, and a timer that fires only when told.
class HandClock : public SweepClock
{
public:
    qint64 nsecsElapsed() const override { return m_now; }
    void startTimer(int intervalMs) override
    {
        m_interval = intervalMs;
        m_active = true;
    }
    void stopTimer() override { m_active = false; }
    bool isTimerActive() const override { return m_active; }

    int interval() const { return m_interval; }
    // The time moves on by `ms`, and the timer fires once, as a late timer does.
    void wakeAfter(qint64 ms)
    {
        m_now += ms * 1'000'000;
        if (m_active)
            timeout();
    }

private:
    qint64 m_now = 1'000'000'000; // any start: only differences count
    int m_interval = 0;
    bool m_active = false;
};

// Every request handed to it, in order; a planned answer for the first attempts at an address,
// and sent otherwise.
class FakeSender : public SweepSender
{
public:
    bool isOpen() const override { return open; }
    Result send(quint32 address, const QByteArray &payload) override
    {
        Q_UNUSED(payload);
        attempts.append(address);
        QList<Result> &answers = planned[address];
        const Result result = answers.isEmpty() ? Result {} : answers.takeFirst();
        if (result.status == Status::Sent)
            sent.append(address);
        return result;
    }

    bool open = true;
    QHash<quint32, QList<Result>> planned;
    QList<quint32> attempts;
    QList<quint32> sent;
};

// A sweep on a hand clock, and the sender of its last start.
struct Rig
{
    explicit Rig(std::unique_ptr<HandClock> owned = std::make_unique<HandClock>())
        : clock(owned.get())
        , sweep(std::move(owned))
    { }

    quint64 start(const QList<AddressSpan> &spans, int rate)
    {
        auto owned = std::make_unique<FakeSender>();
        sender = owned.get();
        return sweep.start(std::move(owned), spans, QByteArrayLiteral("request"), rate);
    }
    // Wakes the sweep at its own interval, `turns` times; gives the attempts of each turn.
    QList<qsizetype> turns(int count)
    {
        QList<qsizetype> made;
        for (int turn = 0; turn < count; ++turn) {
            const qsizetype before = sender->attempts.size();
            clock->wakeAfter(clock->interval());
            made.append(sender->attempts.size() - before);
        }
        return made;
    }

    HandClock *clock; // owned by the sweep
    RequestSweep sweep;
    FakeSender *sender = nullptr; // owned by the sweep
};

// Addresses enough that no sweep below runs out of them.
const QList<AddressSpan> Plenty {{ip("10.0.0.0"), ip("10.255.255.255")}};

QList<quint32> run(quint32 first, quint32 last)
{
    QList<quint32> addresses;
    for (quint32 address = first; address <= last; ++address)
        addresses.append(address);
    return addresses;
}

} // namespace

class RequestSweepTest : public QObject
{
    Q_OBJECT

private slots:
    void rate_data();
    void rate();
    void stall_data();
    void stall();
    void fullBuffer_data();
    void fullBuffer();
    void refusals();
    void end_data();
    void end();
    void noAddressOrClosedSender();
};

void RequestSweepTest::rate_data()
{
    QTest::addColumn<int>("rate");

    for (const int rate : {1, 3, 10, 250, 1'000, 10'000, 100'000, RequestSweep::MaxRate})
        QTest::addRow("%d a second", rate) << rate;
}

// N a second sends N in each simulated second, the first at once, and never runs ahead of its
// rate nor bursts within a second.
void RequestSweepTest::rate()
{
    QFETCH(int, rate);
    Rig rig;
    QCOMPARE(rig.start(Plenty, rate), AddressCount(Plenty));
    QCOMPARE(rig.sender->attempts.size(), 1);
    QCOMPARE(rig.sender->attempts.constFirst(), ip("10.0.0.0"));

    const int interval = rig.clock->interval();
    QVERIFY(interval >= 1 && interval <= 100);
    constexpr int Seconds = 2;
    const qsizetype perTurn = qsizetype(double(rate) * interval / 1000.0) + 1;
    qint64 elapsedMs = 0;
    while (elapsedMs < Seconds * 1000) {
        const QList<qsizetype> made = rig.turns(1);
        elapsedMs += interval;
        QVERIFY2(made.constFirst() <= perTurn,
                 qPrintable(u"%1 in one turn of %2 ms"_s.arg(made.constFirst()).arg(interval)));
        const double allowed = 1.0 + double(rate) * double(elapsedMs) / 1000.0;
        QVERIFY2(
            double(rig.sender->attempts.size()) <= allowed + 1e-6,
            qPrintable(u"%1 sent after %2 ms"_s.arg(rig.sender->attempts.size()).arg(elapsedMs)));
    }
    const qsizetype sent = rig.sender->attempts.size();
    QVERIFY2(sent >= qsizetype(Seconds) * rate && sent <= qsizetype(Seconds) * rate + 1,
             qPrintable(u"%1 sent in %2 s"_s.arg(sent).arg(Seconds)));
    QCOMPARE(rig.sweep.sentCount(), quint64(sent));
    QCOMPARE(rig.sender->sent, run(ip("10.0.0.0"), ip("10.0.0.0") + quint32(sent) - 1));
    QVERIFY(rig.sweep.isRunning());
}

void RequestSweepTest::stall_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("stallMs");
    // Requests sent in the turn that comes late, and in the one after it.
    QTest::addColumn<qsizetype>("lateTurn");
    QTest::addColumn<qsizetype>("nextTurn");

    // The budget saves up at most a frame, 16 ms of the rate, and a turn sends at most 256 or
    // two milliseconds of the rate.
    QTest::newRow("a stall shorter than a frame is made up in full")
        << 10'000 << 10 << 100LL << 10LL;
    QTest::newRow("a long stall makes up a frame's worth, 1,000 a second")
        << 1'000 << 500 << 16LL << 1LL;
    QTest::newRow("a long stall makes up a frame's worth, 10,000 a second")
        << 10'000 << 500 << 160LL << 10LL;
    QTest::newRow("a frame's worth beyond a turn goes out over the next turns")
        << 100'000 << 500 << 256LL << 256LL;
    QTest::newRow("the fastest rate sends two turns' worth a turn")
        << RequestSweep::MaxRate << 100 << 2'000LL << 2'000LL;
    QTest::newRow("a slow rate saves one turn's worth and a request more")
        << 10 << 1'000 << 2LL << 1LL;
    QTest::newRow("one a second saves no more than one") << 1 << 10'000 << 1LL << 0LL;
}

// The timer fires late, as when the event loop was busy: the sweep makes up what the stall
// cost only up to its saved-up budget, never in one burst of the whole stall.
void RequestSweepTest::stall()
{
    QFETCH(int, rate);
    QFETCH(int, stallMs);
    QFETCH(qsizetype, lateTurn);
    QFETCH(qsizetype, nextTurn);
    Rig rig;
    rig.start(Plenty, rate);
    rig.turns(5);
    const qsizetype before = rig.sender->attempts.size();
    rig.clock->wakeAfter(stallMs);
    QCOMPARE(rig.sender->attempts.size() - before, lateTurn);
    QCOMPARE(rig.turns(1).constFirst(), nextTurn);
    // Nothing was skipped to catch up.
    QCOMPARE(rig.sender->sent,
             run(ip("10.0.0.0"), ip("10.0.0.0") + quint32(rig.sender->sent.size()) - 1));
}

void RequestSweepTest::fullBuffer_data()
{
    QTest::addColumn<int>("fullTurns");
    // Requests sent in the turn when room comes back, at 1,000 a second (one a turn).
    QTest::addColumn<qsizetype>("catchUp");

    QTest::newRow("full for one turn") << 1 << 2LL;
    QTest::newRow("full for three turns") << 3 << 4LL;
    QTest::newRow("full for longer than a frame") << 50 << 16LL;
}

// A full buffer's address is asked again at the next turn, not skipped; while the buffer stays
// full the sweep tries once a turn, and when room comes it makes up no more than its budget.
void RequestSweepTest::fullBuffer()
{
    QFETCH(int, fullTurns);
    QFETCH(qsizetype, catchUp);
    const quint32 first = ip("10.1.0.1");
    const quint32 last = ip("10.1.0.100");
    const quint32 stuck = first + 1;
    Rig rig;
    rig.start({{first, last}}, 1'000);
    rig.sender->planned[stuck]
        = QList<SweepSender::Result>(fullTurns, {SweepSender::Status::BufferFull, ENOBUFS});
    QCOMPARE(rig.turns(fullTurns), QList<qsizetype>(fullTurns, 1));
    QCOMPARE(rig.sender->attempts, QList<quint32> {first} + QList<quint32>(fullTurns, stuck));
    QCOMPARE(rig.sweep.retryCount(), quint64(fullTurns));
    QCOMPARE(rig.turns(1).constFirst(), catchUp);

    QSignalSpy ended(&rig.sweep, &RequestSweep::SweepEnded);
    for (int turn = 0; turn < 200 && rig.sweep.isRunning(); ++turn)
        rig.turns(1);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(rig.sender->sent, run(first, last));
    QCOMPARE(rig.sweep.sentCount(), quint64(100));
    QCOMPARE(rig.sweep.failedCount(), quint64(0));
    QCOMPARE(rig.sweep.retryCount(), quint64(fullTurns));
    QVERIFY(rig.sweep.failureText().isEmpty());
}

// A refusal for good is counted, told once by its kind, and not asked again.
void RequestSweepTest::refusals()
{
    const quint32 first = ip("10.2.0.1");
    Rig rig;
    QSignalSpy ended(&rig.sweep, &RequestSweep::SweepEnded);
    rig.start({{first, first + 4}}, 1'000);
    const SweepSender::Result unreachable {SweepSender::Status::Refused, ENETUNREACH};
    const SweepSender::Result denied {SweepSender::Status::Refused, EACCES};
    rig.sender->planned[first + 1] = {unreachable};
    rig.sender->planned[first + 2] = {denied};
    rig.sender->planned[first + 3] = {unreachable};
    rig.turns(10);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(rig.sender->attempts, run(first, first + 4));
    QCOMPARE(rig.sender->sent, (QList<quint32> {first, first + 4}));
    QCOMPARE(rig.sweep.sentCount(), quint64(2));
    QCOMPARE(rig.sweep.failedCount(), quint64(3));
    QCOMPARE(rig.sweep.retryCount(), quint64(0));
    QCOMPARE(rig.sweep.failureText(),
             u"The request could not be sent to 3 of 5 addresses. 10.2.0.3: %1; 10.2.0.2 and 1 "
             u"more: %2. Check the routes to those networks (ip route), then press Refresh."_s.arg(
                 SystemErrorText(EACCES), SystemErrorText(ENETUNREACH)));
}

void RequestSweepTest::end_data()
{
    QTest::addColumn<QList<AddressSpan>>("spans");
    QTest::addColumn<QList<quint32>>("order");
    QTest::addColumn<bool>("lastRefused");

    QTest::newRow("one address, sent at once")
        << QList<AddressSpan> {{ip("10.3.0.7"), ip("10.3.0.7")}} << QList<quint32> {ip("10.3.0.7")}
        << false;
    QTest::newRow("spans in their order")
        << QList<AddressSpan> {{ip("10.3.9.254"), ip("10.3.10.1")},
                               {ip("10.3.0.5"), ip("10.3.0.6")}}
        << (run(ip("10.3.9.254"), ip("10.3.10.1")) + run(ip("10.3.0.5"), ip("10.3.0.6"))) << false;
    QTest::newRow("the last one refused") << QList<AddressSpan> {{ip("10.3.0.1"), ip("10.3.0.3")}}
                                          << run(ip("10.3.0.1"), ip("10.3.0.3")) << true;
}

// SweepEnded comes once, after the last address was asked, with the counts; then nothing more
// is sent, however often the timer would fire.
void RequestSweepTest::end()
{
    QFETCH(QList<AddressSpan>, spans);
    QFETCH(QList<quint32>, order);
    QFETCH(bool, lastRefused);
    Rig rig;
    QSignalSpy ended(&rig.sweep, &RequestSweep::SweepEnded);
    quint64 attemptsAtEnd = 0;
    connect(&rig.sweep, &RequestSweep::SweepEnded, this,
            [&] { attemptsAtEnd = quint64(rig.sender->attempts.size()); });
    // Ended during start when the one request goes out at once: the plan must be in first.
    auto owned = std::make_unique<FakeSender>();
    rig.sender = owned.get();
    if (lastRefused)
        rig.sender->planned[order.constLast()] = {{SweepSender::Status::Refused, EHOSTUNREACH}};
    QCOMPARE(rig.sweep.start(std::move(owned), spans, QByteArrayLiteral("request"), 1'000),
             quint64(order.size()));
    rig.turns(int(order.size()) + 10);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(attemptsAtEnd, quint64(order.size()));
    QCOMPARE(rig.sender->attempts, order);
    QVERIFY(!rig.sweep.isRunning());
    QCOMPARE(rig.sweep.total(), quint64(order.size()));
    QCOMPARE(rig.sweep.sentCount(), quint64(order.size() - (lastRefused ? 1 : 0)));
    QCOMPARE(rig.sweep.failedCount(), quint64(lastRefused ? 1 : 0));
}

// No address to ask sends nothing and never ends; a sender that closes stops the sweep, which
// then does not end either; a new start leaves the sweep before it.
void RequestSweepTest::noAddressOrClosedSender()
{
    Rig rig;
    QSignalSpy ended(&rig.sweep, &RequestSweep::SweepEnded);
    QCOMPARE(rig.start({}, 1'000), quint64(0));
    QVERIFY(rig.sender->attempts.isEmpty());
    QVERIFY(!rig.sweep.isRunning());

    rig.start(Plenty, 1'000);
    rig.turns(3);
    QCOMPARE(rig.sender->attempts.size(), 4);
    rig.sender->open = false;
    rig.turns(3);
    QCOMPARE(rig.sender->attempts.size(), 4);
    QVERIFY(!rig.sweep.isRunning());

    rig.start(Plenty, 1'000);
    rig.turns(2);
    QCOMPARE(rig.sender->attempts, run(ip("10.0.0.0"), ip("10.0.0.2")));
    QCOMPARE(rig.sweep.sentCount(), quint64(3));
    QCOMPARE(ended.count(), 0);
}

QTEST_GUILESS_MAIN(RequestSweepTest)
#include "tst_requestsweep.moc"
