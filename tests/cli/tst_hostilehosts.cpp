#include "devicesim/deviceanswers.h"
#include "discovery/common/ports.h"
#include "scanrun.h"
#include "support/pacedsender.h"
#include "support/privatenetwork.h"
#include "support/trycompare.h"
#include "table/devicetable.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The devices' side for bursts as large as the table: each request is answered with `count`
// of the simulator's burst answers, paced by the command's sockets so that the system drops
// none; with `fresh`, each request's answers come from devices never heard before.
class PacedBursts : public QObject
{
public:
    PacedBursts(int count, bool fresh)
        : m_count(count)
        , m_fresh(fresh)
    {
        m_listener.bind(QHostAddress::AnyIPv4, Discovery::DevicePort);
        connect(&m_listener, &QUdpSocket::readyRead, this, &PacedBursts::answer);
    }

    bool isListening() const { return m_listener.state() == QAbstractSocket::BoundState; }
    int requests() const { return m_requests; }

private:
    void answer()
    {
        while (m_listener.hasPendingDatagrams()) {
            if (m_listener.receiveDatagram().data() != requestText())
                continue;
            // The scan before has ended: what is left of its burst would go nowhere.
            m_burst.reset();
            const int first = m_fresh ? m_requests * m_count : 0;
            ++m_requests;
            // Less than any socket of the command's group is granted (a stock desktop grants
            // 425,984 bytes): none is ever more than half full.
            const int buffer
                = std::max(1, udpSocketsOnPort(Discovery::ScannerPort).sockets) * 212'992;
            m_burst = std::make_unique<PacedSender>(PacedSender::Settings {
                m_count, [first](int index) { return burstAnswerText(first + index + 1, 0); },
                buffer});
        }
    }

    const int m_count;
    const bool m_fresh;
    QUdpSocket m_listener;
    int m_requests = 0;
    std::unique_ptr<PacedSender> m_burst;
};

} // namespace

// Hosts that answer with more than the command keeps: more answers than the table has rows,
// and new devices without end. What the command keeps stays bounded, and it says what it
// left out.
class HostileHostsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_PRIVATE_NETWORK(); }
    void answersPastTheTable();
    void forgetsPastItsBound();
};

void HostileHostsTest::answersPastTheTable()
{
    // Each scan hears 40 answers more than the table has rows, none lost by the system: the
    // command says so on standard error and the metrics count them. They take a couple of
    // seconds to come; a scan that a busy machine makes too slow to hear them all is followed
    // by another.
    constexpr int Over = 40;
    PacedBursts side(DeviceTable::MaxDataRows + Over, false);
    QVERIFY(side.isListening());
    QTemporaryDir folder;
    const QString path = folder.filePath(u"vantrel-scan.prom"_s);
    ScanRun watch({u"--watch=22s"_s, u"--time=20"_s, u"-f"_s, u"openmetrics"_s, u"-o"_s, path});
    const auto metrics = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto heardAll = [&] {
        const QByteArray text = metrics();
        return text.contains("\nvantrel_scan_answers_over_table 40\n")
            && text.contains("\nvantrel_scan_lost_answers 0\n");
    };
    QVERIFY2(waitThroughEventLoop(heardAll, 200000),
             qPrintable(u"requests: %1; errors: %2; metrics: %3"_s.arg(side.requests())
                            .arg(QString::fromUtf8(watch.errors().right(2000)))
                            .arg(QString::fromUtf8(metrics().right(1500)))));
    const QByteArray text = metrics();
    QVERIFY(text.contains("\nvantrel_scan_devices 32767\n"));
    QVERIFY(text.contains("\n# HELP vantrel_scan_answers_over_table "));
    // Standard error holds it before the file is written.
    QVERIFY2(watch.errors().contains("vantrel-scan: The table is full: 40 answers past its "
                                     "32,767 rows were left out.\n"),
             watch.errors().constData());
}

void HostileHostsTest::forgetsPastItsBound()
{
    // A host that answers every scan with 20,000 devices never heard before: once the watch
    // knows as many devices as it keeps, it says so, once, forgets the devices unseen longest
    // without telling them gone, and goes on.
    PacedBursts side(20000, true);
    QVERIFY(side.isListening());
    ScanRun watch({u"--watch=4s"_s, u"--time=3"_s, u"--gone-after=1000"_s, u"-f"_s, u"jsonl"_s});
    const QByteArray warning = "vantrel-scan: The watch keeps at most 65,536 devices: it now "
                               "forgets those unseen longest, and tells nothing when they go.\n";
    // Four scans whole bring 80,000 devices; slower ones bring fewer, and more scans follow.
    TRY_COMPARE_TELLING(watch.errors().contains(warning), true, 200000,
                        u"requests: %1; events: %2; errors: %3"_s.arg(side.requests())
                            .arg(watch.output().count('\n'))
                            .arg(QString::fromUtf8(watch.errors().right(2000))));
    // Two more scans reported: the request after them has come.
    const int requests = side.requests();
    TRY_COMPARE_TELLING(side.requests() >= requests + 2, true, 60000,
                        QString::fromUtf8(watch.errors().right(2000)));
    QCOMPARE(watch.errors().count(warning), 1);
    QCOMPARE(watch.process().state(), QProcess::Running);
    const QByteArray events = watch.output();
    QVERIFY(events.count("{\"event\": \"appeared\"") > 65536);
    QVERIFY(!events.contains("{\"event\": \"gone\""));
}

QTEST_MAIN(HostileHostsTest)
#include "tst_hostilehosts.moc"
