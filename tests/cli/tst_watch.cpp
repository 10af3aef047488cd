#include "discovery/common/ports.h"
#include "discovery/endpoint/udpendpoint.h"
#include "scanrun.h"
#include "steppeddevices.h"
#include "support/oddfiles.h"
#include "support/privatenetwork.h"
#include "support/trycompare.h"
#include "window/udpserve.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// An event line as "kind MAC-END", and for a change the fields that changed.
QString described(const QByteArray &line)
{
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    QString text
        = event.value(u"event").toString() + u' ' + event.value(u"mac_address").toString().right(2);
    const QJsonObject was = event.value(u"was").toObject();
    QStringList changed;
    for (const QString &field : {u"ip_address"_s, u"sw_version"_s}) {
        if (!was.isEmpty() && was.value(field) != event.value(field))
            changed.append(field);
    }
    if (!changed.isEmpty())
        text += u' ' + changed.join(u'+');
    if (event.value(u"time").toString().isEmpty())
        text += u" (no time)"_s;
    return text;
}

// The watch's events scan by scan, "; " between the events of a scan.
QStringList eventsByScan(const SteppedDevices &side, ScanRun &watch, qsizetype firstRequest,
                         qsizetype scans)
{
    const QList<QByteArray> lines = watch.output().split('\n');
    QStringList byScan;
    for (qsizetype scan = 0; scan < scans; ++scan) {
        QStringList events;
        for (qsizetype line = side.linesBefore(firstRequest + scan);
             line < side.linesBefore(firstRequest + scan + 1); ++line)
            events.append(described(lines[line]));
        byScan.append(events.join(u"; "_s));
    }
    return byScan;
}

} // namespace

class WatchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_PRIVATE_NETWORK(); }
    void events_data();
    void events();
    void windowBetweenScans();
    void readableOnTerminal();
    void metricsNeverHalfWritten();
    void knownListRefusedAtOnce_data();
    void knownListRefusedAtOnce();
};

void WatchTest::events_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("known"); // the first step's devices are listed by -f json first
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("events");
    // Each scan's warning in standard error; empty: nothing there.
    QTest::addColumn<QByteArray>("warning");

    QTest::newRow("added, new software, new address, taken away")
        << QStringList {u"--gone-after=2"_s} << false
        << QStringList {u"0A .2, 0B .3, 0C .4"_s, u"0B .3 2.0, 0C .9, 0D .5"_s}
        << QStringList {u"appeared 0A; appeared 0B; appeared 0C"_s,
                        u"changed 0B sw_version; changed 0C ip_address; appeared 0D"_s,
                        u"gone 0A"_s, QString()}
        << QByteArray();
    QTest::newRow("known list: only the differences")
        << QStringList {u"--gone-after=1"_s} << true
        << QStringList {u"0A .2, 0B .3, 0C .4"_s, u"0A .2, 0B .3 1.1, 0D .5"_s}
        << QStringList {u"changed 0B sw_version; appeared 0D; gone 0C"_s, QString()}
        << QByteArray();
    QTest::newRow("two answers with one MAC address")
        << QStringList {} << false << QStringList {u"0A .2, 0B .3, 0A .4"_s}
        << QStringList {u"appeared 0A; appeared 0B"_s, QString()}
        << QByteArray("02:00:00:00:00:0A answered twice in one scan (from 10.88.0.2 and from "
                      "10.88.0.4): the first answer stands for the device.\n");
}

void WatchTest::events()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, known);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, warning);

    ScanRun watch;
    SteppedDevices side(steps, watch);
    QVERIFY(side.isListening());
    QTemporaryDir folder;
    qsizetype firstRequest = 1;
    if (known) {
        // The list a user saved earlier, of the first step's devices.
        ScanRun list({u"-f"_s, u"json"_s, u"--time=1.5"_s});
        // Through the event loop, in which the devices answer.
        TRY_COMPARE_TELLING(list.process().state(), QProcess::NotRunning, 60000,
                            QString::fromUtf8(list.errors()));
        QVERIFY2(list.exitedWith(0), list.errors().constData());
        QFile file(folder.filePath(u"known.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(list.output()) > 0);
        file.close();
        arguments << u"--known"_s << file.fileName();
        steps.removeFirst();
        firstRequest = 2;
    }
    watch.start(arguments + QStringList {u"--watch=2s"_s, u"--time=1.5"_s, u"-f"_s, u"jsonl"_s});
    // Once the request after the last scan compared has come, that scan has been reported.
    const qsizetype lastRequest = firstRequest + events.size();
    TRY_COMPARE_TELLING(
        side.requests() >= lastRequest, true, 120000,
        u"requests: %1; errors: %2"_s.arg(side.requests()).arg(QString::fromUtf8(watch.errors())));
    QCOMPARE(eventsByScan(side, watch, firstRequest, events.size()), events);
    const QByteArray errors = watch.errors();
    if (warning.isEmpty())
        QCOMPARE(errors, QByteArray());
    else
        QCOMPARE(errors, ("vantrel-scan: " + warning).repeated(errors.count('\n')));
    QCOMPARE(watch.process().state(), QProcess::Running);
}

void WatchTest::windowBetweenScans()
{
    // The watch holds port 1010 only while it listens: the window binds it between two scans,
    // the scan that finds it held says so and the watch goes on, its devices not missed.
    ScanRun watch;
    SteppedDevices side({u"0A .2, 0B .3"_s}, watch);
    QVERIFY(side.isListening());
    // Seven seconds between two scans, for the window to start and bind however busy the
    // machine is.
    watch.start({u"--watch=8s"_s, u"--time=1"_s, u"--gone-after=1"_s, u"-f"_s, u"jsonl"_s});
    TRY_COMPARE_TELLING(watch.output().count('\n'), 2, 60000, QString::fromUtf8(watch.errors()));

    {
        UDPServe window;
        window.show();
        TRY_COMPARE_TELLING(window.tFoundDevice->text(), u" 2 device found"_s, 60000,
                            u"the window's warning: %1"_s.arg(window.failureDialog() != nullptr));
        QVERIFY(window.UDPPeerA->isBound());
        TRY_COMPARE_TELLING(watch.errors().contains("cannot listen"), true, 60000,
                            QString::fromUtf8(watch.errors()));
        QVERIFY(watch.errors().contains("in use"));
    }
    const qsizetype requests = side.requests();
    // Two more requests: the scan after the window's close has been reported.
    TRY_COMPARE_TELLING(side.requests(), requests + 2, 60000, QString::fromUtf8(watch.errors()));
    QCOMPARE(watch.output().count('\n'), 2);
    QCOMPARE(watch.errors().count('\n'), 2); // the one warning, its two lines

    // SIGTERM ends it between two lines, by the signal, and port 1010 is free.
    QCOMPARE(::kill(pid_t(watch.process().processId()), SIGTERM), 0);
    QVERIFY(watch.finish(30000));
    QCOMPARE(watch.process().exitStatus(), QProcess::CrashExit);
    QCOMPARE(watch.process().exitCode(), SIGTERM);
    QVERIFY(watch.output().endsWith('\n'));
    QUdpSocket next;
    QVERIFY(next.bind(QHostAddress::AnyIPv4, Discovery::ScannerPort,
                      QAbstractSocket::DontShareAddress));
}

void WatchTest::readableOnTerminal()
{
    // On a terminal (a pseudo-terminal of script(1)) each event is a readable line, and a
    // device's escape sequences show as text.
    ScanRun notWatched;
    SteppedDevices side(
        {u"0A .2 1.0 Pump \x1b[2J\x1b]0;owned\x07"_s, u"0A .2 2.0 Pump \x1b[2J\x1b]0;owned\x07"_s},
        notWatched);
    QVERIFY(side.isListening());
    QProcess terminal;
    terminal.start(u"script"_s,
                   {u"--quiet"_s, u"--command"_s,
                    u"exec %1/vantrel-scan --watch=2s --time=1.5"_s.arg(
                        qEnvironmentVariable("VANTREL_TOOLS_DIR")),
                    u"/dev/null"_s});
    QByteArray screen;
    // The request after the second scan: both scans have been reported.
    TRY_COMPARE_TELLING(side.requests() >= 3, true, 60000,
                        QString::fromUtf8(screen += terminal.readAllStandardOutput()));
    screen += terminal.readAllStandardOutput();
    TRY_COMPARE_TELLING(screen.contains("sw_version"), true, 30000,
                        QString::fromUtf8(screen += terminal.readAllStandardOutput()));
    QVERIFY(endedUnderScript(terminal));
    screen += terminal.readAllStandardOutput();

    QVERIFY2(screen.contains("  appeared  10.88.0.2        02:00:00:00:00:0A  1.0  Pump "
                             "\\x1B[2J\\x1B]0;owned\\x07\r\n"),
             screen.constData());
    QVERIFY2(screen.contains("  changed   10.88.0.2        02:00:00:00:00:0A  sw_version: 1.0 -> "
                             "2.0\r\n"),
             screen.constData());
    QVERIFY(!screen.contains("{\"event\""));
    // The only sequence on the screen is the live count's own.
    QByteArray rest = screen;
    rest.replace("\r\x1b[K", "");
    QVERIFY2(!rest.contains('\x1b') && !rest.contains('\x07'), rest.constData());
}

void WatchTest::metricsNeverHalfWritten()
{
    // A reader polling the metrics file during a watch only ever reads a whole file: a
    // thousand devices make a file of some 200 KB, which takes a while to write.
    QStringList many;
    for (int device = 0; device < 1000; ++device)
        many.append(u"%1:%2 .%3"_s.arg(device / 256, 2, 16, QChar(u'0'))
                        .arg(device % 256, 2, 16, QChar(u'0'))
                        .arg(2 + device % 8));
    ScanRun watch;
    SteppedDevices side({many.join(u", "_s)}, watch);
    QVERIFY(side.isListening());
    QTemporaryDir folder;
    const QString path = folder.filePath(u"vantrel-scan.prom"_s);
    watch.start({u"--watch=1.2s"_s, u"--time=1"_s, u"-f"_s, u"openmetrics"_s, u"-o"_s, path});

    // The reader reads as fast as it can, in a thread of its own, so that it would catch the
    // moment between a truncation and the write that follows.
    std::atomic<bool> stop = false;
    std::atomic<int> versions = 0;
    std::atomic<qint64> reads = 0;
    QString broken;
    std::mutex brokenLock;
    std::thread reader([&] {
        static const QRegularExpression count(u"\nvantrel_scan_devices ([0-9]+)\n"_s);
        QByteArray previous;
        while (!stop) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = file.readAll();
            ++reads;
            // Whole: its end, and as many info series as it counts devices.
            const QRegularExpressionMatch devices = count.match(QString::fromUtf8(text));
            if (!text.endsWith("\n# EOF\n") || !devices.hasMatch()
                || text.count("\nvantrel_scan_device_info{") != devices.captured(1).toInt()) {
                const std::lock_guard lock(brokenLock);
                broken = u"%1 bytes, beginning with:\n"_s.arg(text.size())
                    + QString::fromUtf8(text.left(2000));
                return;
            }
            if (text != previous)
                ++versions;
            previous = text;
        }
    });
    const auto done = [&] {
        const std::lock_guard lock(brokenLock);
        return versions >= 4 || !broken.isEmpty();
    };
    const bool ended = waitThroughEventLoop(done, 60000);
    stop = true;
    reader.join();
    QVERIFY2(broken.isEmpty(), qPrintable(u"a half-written file:\n"_s + broken));
    QVERIFY2(ended, qPrintable(u"%1 versions of the file in a minute"_s.arg(versions.load())));
    QVERIFY(reads > versions);
    QFile last(path);
    QVERIFY(last.open(QIODevice::ReadOnly));
    QCOMPARE(last.permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
    // Nothing beside it is left over from the writes.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList {u"vantrel-scan.prom"_s});
}

void WatchTest::knownListRefusedAtOnce_data()
{
    QTest::addColumn<int>("kind"); // an OddFile::Kind; -1: a file holding `list`
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<qint64>("size"); // the size that file claims, sparse; 0: the list's
    QTest::addColumn<QByteArray>("why");

    QTest::newRow("a FIFO without a writer") << int(OddFile::FifoWithoutWriter) << QByteArray()
                                             << qint64(0) << "it is a pipe (a FIFO), not a file"_ba;
    QTest::newRow("a FIFO whose writer writes nothing")
        << int(OddFile::FifoWithSilentWriter) << QByteArray() << qint64(0)
        << "it is a pipe (a FIFO), not a file"_ba;
    QTest::newRow("/dev/zero") << int(OddFile::Device) << QByteArray() << qint64(0)
                               << "it is a device, not a file"_ba;
    QTest::newRow("a folder") << int(OddFile::Folder) << QByteArray() << qint64(0)
                              << "it is a folder, not a file"_ba;
    // One byte past the longest list that -f json writes, 272 MiB: refused unread.
    QTest::newRow("a file past the bound")
        << -1 << "["_ba << qint64(285'212'673)
        << "it holds 285,212,673 bytes, more than the 285,212,672 such a file may hold"_ba;
    QTest::newRow("a number past any integer")
        << -1
        << "[{\"row\": 1, \"mac_address\": \"02:00:00:00:00:0A\", \"received_ms\": 9.3e18}]"_ba
        << qint64(0)
        << "device 1 of the list: its received_ms must be null or a whole number from 0 to "
           "9,007,199,254,740,991"_ba;
}

void WatchTest::knownListRefusedAtOnce()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, list);
    QFETCH(qint64, size);
    QFETCH(QByteArray, why);

    // The devices' side hears any request the command would send.
    DeviceSide devices;
    QVERIFY(devices.isListening());
    QTemporaryDir folder;
    std::optional<OddFile> odd;
    QString path = folder.filePath(u"known.json"_s);
    if (kind >= 0) {
        odd.emplace(OddFile::Kind(kind), folder.filePath(u"odd"_s));
        QVERIFY(odd->isMade());
        path = odd->path();
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(list) == list.size());
        QVERIFY(size == 0 || file.resize(size));
    }
    ScanRun watch({u"--watch=2s"_s, u"--time=1"_s, u"-f"_s, u"jsonl"_s, u"--known"_s, path});
    // Ended by itself, before any scan: nothing it reads can hold it up, nor can it get past
    // a list that it cannot read.
    const bool ended = watch.finish(60000);
    if (odd)
        odd->release();
    QVERIFY2(ended, watch.report());
    QVERIFY2(watch.exitedWith(2), watch.errors().constData());
    QCOMPARE(watch.errors(),
             "vantrel-scan: The list of known devices " + QFile::encodeName(path)
                 + " cannot be read: " + why + ".\n");
    QCOMPARE(watch.output(), QByteArray());
    QCOMPARE(devices.requests().size(), 0);
}

QTEST_MAIN(WatchTest)
#include "tst_watch.moc"
