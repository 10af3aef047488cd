#include "discovery/endpoint/udpendpoint.h"
#include "pacedsender.h"
#include "privatenetwork.h"
#include "scanreport.h"
#include "simulator.h"
#include "table/devicetable.h"
#include "trycompare.h"
#include "udpcounters.h"
#include "window/picturebutton.h"
#include "window/udpserve.h"

#include <QLabel>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The scanner's window, loaded and shown; the simulator takes the devices' side.
struct ScannerWindow
{
    ScannerWindow() { window->show(); }
    DeviceTable &table() const { return *window->deviceTable(); }
    QString caption() const { return window->tFoundDevice->text(); }

    const std::unique_ptr<UDPServe> window = std::make_unique<UDPServe>();
};

} // namespace

// Answers the system drops at the scanner's socket are never lost silently: the window says how
// many, until the next rescan.
class LostAnswersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void overflowIsShownWithTheSystemsCount();
    void burstWithoutLossShowsNothing();
};

void LostAnswersTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void LostAnswersTest::overflowIsShownWithTheSystemsCount()
{
    constexpr int Sent = 400;
    ScannerWindow s;
    // Started after the load's request: it answers the rescan's alone.
    Simulator simulator;
    QVERIFY(simulator.start({u"--burst"_s, QString::number(Sent), u"--burst-size"_s, u"65507"_s,
                             u"--requests"_s, u"1"_s}));

    // A small receive buffer, and the window's thread busy until the last of the largest
    // answers has gone out: the reader takes in what it may hold, the socket a few more, and
    // the system drops the rest.
    const qint64 droppedBefore = receiveBufferErrors();
    s.window->UDPPeerA->setRequestedReceiveBufferSize(65536);
    s.window->Rescan();
    QVERIFY(!s.window->tLostAnswers->isVisible());
    QVERIFY(simulator.process().waitForFinished(60000));
    QCOMPARE(simulator.process().exitCode(), 0);

    // Every answer that was taken in is handled, and every drop the system counted is told.
    const auto rowsAndLostAddUp = [&] {
        const qint64 lost = s.window->UDPPeerA->lostCount();
        return lost > 0 && lost == receiveBufferErrors() - droppedBefore
            && s.caption() == u" %1 device found"_s.arg(Sent - lost);
    };
    QVERIFY2(waitThroughEventLoop(rowsAndLostAddUp, 30000),
             qPrintable(u"Caption %1. "_s.arg(s.caption()) + scanReport(*s.window, Sent)
                        + u" Dropped before the scan: %1."_s.arg(droppedBefore)));
    QVERIFY(s.window->tLostAnswers->isVisible());
    const qint64 lost = s.window->UDPPeerA->lostCount();
    QCOMPARE(s.window->tLostAnswers->text(),
             u"%1 answers were lost: the system's receive buffer overflowed. See "
             u"TROUBLESHOOTING in vantrel-scanner(1)."_s.arg(lost));
    // Every answer taken in has its row.
    int filled = 0;
    while (filled < s.table().rowCountWithHeader() - 1
           && !s.table().cellText(filled + 1, DeviceTable::MacAddress).isEmpty())
        ++filled;
    QCOMPARE(filled, Sent - lost);
    QCOMPARE(s.caption(), u" %1 device found"_s.arg(Sent - lost));

    // The count belongs to the scan: the next one starts without it.
    s.window->cmdRefresh->click();
    QVERIFY(!s.window->tLostAnswers->isVisible());
    QVERIFY(s.window->tLostAnswers->text().isEmpty());
}

void LostAnswersTest::burstWithoutLossShowsNothing()
{
    // Paced by the scanner's socket, so that the system drops none, on any machine.
    constexpr int Count = 5000;
    ScannerWindow s;
    const PacedSender burst(burstAnswers(Count, 0, s.window->UDPPeerA->receiveBufferSize()));
    TRY_COMPARE_TELLING(s.caption(), u" %1 device found"_s.arg(Count), 60000,
                        scanReport(*s.window, Count) + u" Sent: %1."_s.arg(burst.sent()));
    QCOMPARE(s.window->UDPPeerA->lostCount(), 0);
    QVERIFY(!s.window->tLostAnswers->isVisible());
}

QTEST_MAIN(LostAnswersTest)
#include "tst_lostanswers.moc"
