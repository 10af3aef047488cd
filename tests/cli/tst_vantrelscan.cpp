#include "scanrun.h"
#include "support/privatenetwork.h"
#include "support/simulator.h"
#include "support/udpcounters.h"
#include "window/cellgrid.h"
#include "window/udpserve.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Answers that test every rule of the formats: a comma and quotes, a formula, a sequence that
// would drive a terminal, a wide script, a line break inside a value.
const QStringList Devices {
    u"10.88.0.2,00:1A:2B:3C:4D:5E,1.2.3,123456789012,Test device"_s,
    u"10.88.0.3,02:00:00:00:00:02,2.0,7,Comma, \"quote\" and more"_s,
    u"10.88.0.4,02:00:00:00:00:03,3.1,8,=HYPERLINK(\"http://example.com\")"_s,
    u"10.88.0.5,02:00:00:00:00:04,4.0,9,\x1b]0;owned\x07\x1b[2J 交换机"_s,
    u"10.88.0.6,02:00:00:00:00:05,5.0,10,line one\nline two"_s,
};

QStringList simulatorArguments(const QStringList &devices)
{
    QStringList arguments;
    for (const QString &device : devices)
        arguments << u"--device"_s << device;
    return arguments;
}

// The rows the answers above take, cell by cell, with each cell's description as `description`
// gives it.
QList<QStringList> expectedRows(const std::function<QString(int device)> &description)
{
    const QList<QStringList> front {
        {u"1"_s, u"10.88.0.2"_s, u"123456789012"_s, u"00:1A:2B:3C:4D:5E"_s, u"1.2.3"_s},
        {u"2"_s, u"10.88.0.3"_s, u"7"_s, u"02:00:00:00:00:02"_s, u"2.0"_s},
        {u"3"_s, u"10.88.0.4"_s, u"8"_s, u"02:00:00:00:00:03"_s, u"3.1"_s},
        {u"4"_s, u"10.88.0.5"_s, u"9"_s, u"02:00:00:00:00:04"_s, u"4.0"_s},
        {u"5"_s, u"10.88.0.6"_s, u"10"_s, u"02:00:00:00:00:05"_s, u"5.0"_s},
    };
    QList<QStringList> rows;
    for (int device = 0; device < front.size(); ++device)
        rows.append(front[device] + QStringList {description(device)});
    return rows;
}

// The descriptions as values, and as the window shows and copies them.
const QStringList Values {
    u"Test device"_s,
    u"Comma, \"quote\" and more"_s,
    u"=HYPERLINK(\"http://example.com\")"_s,
    u"\x1b]0;owned\x07\x1b[2J 交换机"_s,
    u"line one\nline two"_s,
};
// As tab-separated lines for scripts give them, escaped to be read back.
const QStringList ScriptFields {
    u"Test device"_s,
    u"Comma, \"quote\" and more"_s,
    u"=HYPERLINK(\"http://example.com\")"_s,
    u"\\x1B]0;owned\\x07\\x1B[2J 交换机"_s,
    u"line one\\nline two"_s,
};
const QStringList CsvCells {
    u"Test device"_s,
    u"Comma, \"quote\" and more"_s,
    u"'=HYPERLINK(\"http://example.com\")"_s,
    u"\\x1B]0;owned\\x07\\x1B[2J 交换机"_s,
    u"line one\nline two"_s,
};

QList<QStringList> listsOf(const QByteArray &json)
{
    QList<QStringList> lists;
    for (const QJsonValue row : QJsonDocument::fromJson(json).array()) {
        QStringList cells;
        for (const QJsonValue cell : row.toArray())
            cells.append(cell.isDouble() ? QString::number(cell.toInt()) : cell.toString());
        lists.append(cells);
    }
    return lists;
}

// Python's readings of each format, as lists of cells; for JSON the field names come first.
const QString ReadCsv = uR"(import csv, io, json, sys
print(json.dumps(list(csv.reader(io.TextIOWrapper(sys.stdin.buffer, encoding='utf-8', newline='')))))
)"_s;
// Beside the cells, each object tells the adapter the answer came in through and how long
// after the request it came; those two are checked and left out of the lists.
const QString ReadJson = uR"(import json, sys
rows = json.load(sys.stdin)
assert all(type(row['row']) is int for row in rows)
assert all(type(row.pop('adapter')) is str for row in rows)
assert all(type(row['received_ms']) is int and 0 <= row.pop('received_ms') < 60000 for row in rows)
print(json.dumps([list(rows[0].keys())] + [list(row.values()) for row in rows]))
)"_s;
const QString ReadJsonLines = uR"(import json, sys
text = sys.stdin.read()
assert text.endswith('\n')
rows = [json.loads(line) for line in text.split('\n')[:-1]]
assert all(type(row.pop('adapter')) is str for row in rows)
assert all(type(row['received_ms']) is int and 0 <= row.pop('received_ms') < 60000 for row in rows)
print(json.dumps([list(rows[0].keys())] + [list(row.values()) for row in rows]))
)"_s;
const QString ReadTabs = uR"(import json, sys
text = sys.stdin.buffer.read().decode('utf-8')
assert text.endswith('\n')
print(json.dumps([line.split('\t') for line in text.split('\n')[:-1]]))
)"_s;

const QStringList FieldNames {u"row"_s,         u"ip_address"_s, u"serial_number"_s,
                              u"mac_address"_s, u"sw_version"_s, u"description"_s};
const QStringList Header {u"#"_s,           u"IP Address"_s, u"Serial Number"_s,
                          u"MAC Address"_s, u"SW Version"_s, u"Description"_s};

} // namespace

class VantrelScanTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void helpAndVersion();
    void formats_data();
    void formats();
    void csvIsSaveAsCsv();
    void terminalGetsNoControls_data();
    void terminalGetsNoControls();
    void exitStatus_data();
    void exitStatus();
    void timeBound();
    void earlyStop();
    void lostAnswersWarned();
    void burstWithNothingLost();
    void interruptDuringFlood();
};

void VantrelScanTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void VantrelScanTest::helpAndVersion()
{
    ScanRun help({u"--help"_s});
    QVERIFY2(help.finish(), help.report());
    QVERIFY(help.exitedWith(0));
    QVERIFY(help.output().startsWith("Usage: vantrel-scan [OPTION]...\n"));
    QVERIFY(help.output().contains("Exit status:"));
    QCOMPARE(help.errors(), QByteArray());

    ScanRun version({u"--version"_s});
    QVERIFY2(version.finish(), version.report());
    QVERIFY(version.exitedWith(0));
    QVERIFY(version.output().startsWith("vantrel-scan (Vantrel Network Scanner) 1.0.0\n"));

    ScanRun wrong({u"--frmat=csv"_s});
    QVERIFY2(wrong.finish(), wrong.report());
    QVERIFY(wrong.exitedWith(2));
    QCOMPARE(wrong.output(), QByteArray());
    QCOMPARE(wrong.errors(),
             "vantrel-scan: Unknown option 'frmat'.\n"
             "Try 'vantrel-scan --help' for more information.\n");
}

void VantrelScanTest::formats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QList<QStringList>>("expected");

    QTest::newRow("csv") << u"csv"_s << ReadCsv
                         << QList<QStringList> {Header}
            + expectedRows([](int device) { return CsvCells[device]; });
    QTest::newRow("json") << u"json"_s << ReadJson
                          << QList<QStringList> {FieldNames}
            + expectedRows([](int device) { return Values[device]; });
    QTest::newRow("jsonl") << u"jsonl"_s << ReadJsonLines
                           << QList<QStringList> {FieldNames}
            + expectedRows([](int device) { return Values[device]; });
    QTest::newRow("tsv") << u"tsv"_s << ReadTabs
                         << expectedRows([](int device) { return ScriptFields[device]; });
}

void VantrelScanTest::formats()
{
    QFETCH(QString, format);
    QFETCH(QString, reader);
    QFETCH(QList<QStringList>, expected);

    Simulator simulator;
    QVERIFY(simulator.start(simulatorArguments(Devices)));
    ScanRun scan({u"--format"_s, format, u"--count"_s, u"5"_s, u"--time"_s, u"600"_s});
    QVERIFY2(scan.finish(), scan.report());
    QVERIFY2(scan.exitedWith(0), scan.errors().constData());
    QCOMPARE(scan.errors(), QByteArray());
    QCOMPARE(listsOf(pythonReads(scan.output(), reader)), expected);
}

void VantrelScanTest::csvIsSaveAsCsv()
{
    Simulator simulator;
    QVERIFY(simulator.start(simulatorArguments(Devices)));

    // The window's scan of the same answers, saved as the user saves it.
    QTemporaryDir folder;
    const QString saved = folder.filePath(u"devices.csv"_s);
    {
        UDPServe window;
        window.show();
        QTRY_COMPARE(window.tFoundDevice->text(), u" 5 device found"_s);
        QVERIFY(window.MSFlexGrid1->writeCsv(saved));
    }
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray windowCsv = file.readAll();
    // No control character reaches the file raw: it shows as an escape.
    QVERIFY(windowCsv.contains("\\x1B]0;owned\\x07"));
    QVERIFY(!windowCsv.contains('\x1b'));

    ScanRun scan({u"--format=csv"_s, u"--count=5"_s, u"--time=600"_s});
    QVERIFY2(scan.finish(), scan.report());
    QVERIFY(scan.exitedWith(0));
    QCOMPARE(scan.output(), windowCsv);
}

void VantrelScanTest::terminalGetsNoControls_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("shown"); // how the sequences of the fourth device show

    const QByteArray escaped = "\\x1B]0;owned\\x07\\x1B[2J \xe4\xba\xa4\xe6\x8d\xa2\xe6\x9c\xba";
    QTest::newRow("table") << u"table"_s << escaped;
    QTest::newRow("tsv") << u"tsv"_s << escaped;
    // The CSV carries the escapes itself, as the window's file does; on a terminal their
    // backslashes are doubled, as every backslash is there.
    QTest::newRow("csv")
        << u"csv"_s
        << QByteArray("\\\\x1B]0;owned\\\\x07\\\\x1B[2J \xe4\xba\xa4\xe6\x8d\xa2\xe6\x9c\xba");
    QTest::newRow("json") << u"json"_s << QByteArray("\\u001b]0;owned\\u0007\\u001b[2J");
}

void VantrelScanTest::terminalGetsNoControls()
{
    // On a terminal (a pseudo-terminal of script(1), which takes both output and errors), a
    // device's escape sequences show as text and never reach the terminal as commands.
    QFETCH(QString, format);
    QFETCH(QByteArray, shown);

    Simulator simulator;
    QVERIFY(simulator.start(simulatorArguments(Devices)));
    QProcess terminal;
    terminal.start(u"script"_s,
                   {u"--quiet"_s, u"--return"_s, u"--command"_s,
                    u"%1/vantrel-scan --format=%2 --count=5 --time=600"_s.arg(
                        qEnvironmentVariable("VANTREL_TOOLS_DIR"), format),
                    u"/dev/null"_s});
    QVERIFY2(terminal.waitForFinished(120000), qPrintable(terminal.errorString()));
    QCOMPARE(terminal.exitCode(), 0);
    const QByteArray screen = terminal.readAllStandardOutput();
    QVERIFY2(screen.contains(shown), screen.constData());
    // The only sequence on the screen is the live count's own: back to the line's start and
    // erase it.
    QByteArray rest = screen;
    rest.replace("\r\x1b[K", "");
    QVERIFY2(!rest.contains('\x1b') && !rest.contains('\x07'), rest.constData());
}

void VantrelScanTest::exitStatus_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests"); // that reach the devices' port
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("devices") << u"devices"_s << 0 << 1 << QStringList {};
    QTest::newRow("none") << u"none"_s << 1 << 1 << QStringList {};
    QTest::newRow("port held") << u"port held"_s << 2 << 0
                               << QStringList {
                                      u"vantrel-scan: The scanner cannot listen for answers.\n"_s,
                                      u"Port 1010 is in use by another program"_s,
                                      u"(tst_vantrelscan, process %pid)"_s,
                                      u"then run vantrel-scan again.\n"_s};
    // Too few descriptors for the group: the command says so, with the limit.
    QTest::newRow("descriptors run out")
        << u"descriptors run out"_s << 2 << 0
        << QStringList {u"vantrel-scan: The scanner cannot listen for answers.\n"_s,
                        u"run out of file descriptors"_s, u"at most 12 open (ulimit -n)"_s,
                        u"could not take the 8 sockets"_s};
    // Started with no standard output: nothing is written into whatever took descriptor 1.
    QTest::newRow("output closed") << u"output closed"_s << 2 << 0
                                   << QStringList {u"vantrel-scan: standard output is closed"_s};
}

void VantrelScanTest::exitStatus()
{
    QFETCH(QString, cause);
    QFETCH(int, status);
    QFETCH(int, requests);
    QFETCH(QStringList, warnings);

    DeviceSide devices;
    QVERIFY(devices.isListening());
    QUdpSocket holder;
    if (cause == u"port held"_s)
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 1010, QAbstractSocket::DontShareAddress));
    QStringList wrapper;
    if (cause == u"descriptors run out"_s)
        wrapper = QStringList {u"prlimit"_s, u"--nofile=12"_s};
    if (cause == u"output closed"_s)
        wrapper = QStringList {u"sh"_s, u"-c"_s, u"exec \"$@\" >&-"_s, u"sh"_s};
    ScanRun scan({u"--format=tsv"_s, u"--time=1"_s}, wrapper);
    if (cause == u"devices"_s) {
        // The devices' side answers the request it sees, as a device does.
        QTRY_COMPARE(devices.requests(10).size(), 1);
        const QNetworkDatagram request = devices.requests(0).first();
        QCOMPARE(request.data(), "hip/1.0\nrequest: echo");
        QCOMPARE(request.senderPort(), 1010);
        QVERIFY(devices.send(0,
                             "mac-address: 02:00:00:00:00:01\nsw-version: 1\n"
                             "serial-number: 2\ndisplay: 1\ndescription: Answered"));
    }
    QVERIFY2(scan.finish(), scan.report());
    QVERIFY2(scan.exitedWith(status), scan.errors().constData());
    QCOMPARE(devices.requests().size(), requests);
    if (cause == u"devices"_s)
        QCOMPARE(scan.output(), "1\t10.88.0.2\t2\t02:00:00:00:00:01\t1\tAnswered\n");
    else
        QCOMPARE(scan.output(), QByteArray()); // a pipe gets nothing but devices
    const QString errors = QString::fromUtf8(scan.errors());
    for (QString warning : warnings) {
        warning.replace(u"%pid"_s, QString::number(QCoreApplication::applicationPid()));
        QVERIFY2(errors.contains(warning), qPrintable(errors));
    }
    if (warnings.isEmpty())
        QCOMPARE(errors, QString());
    // The command's own words: there is no button to press.
    QVERIFY2(!errors.contains(u"Refresh"_s) && !errors.contains(u"window"_s), qPrintable(errors));
}

void VantrelScanTest::timeBound()
{
    // An answer that comes after the time is over is not waited for; one that comes within it
    // is found.
    {
        Simulator late;
        QVERIFY(late.start({u"--delay-ms"_s, u"20000"_s}));
        ScanRun scan({u"--time=300ms"_s});
        QVERIFY2(scan.finish(15000), scan.report());
        QVERIFY(scan.exitedWith(1));
        QCOMPARE(scan.output(), QByteArray());
    }
    Simulator slow;
    QVERIFY(slow.start({u"--delay-ms"_s, u"1000"_s}));
    ScanRun scan({u"--time=10"_s});
    QVERIFY2(scan.finish(), scan.report());
    QVERIFY(scan.exitedWith(0));
    // The simulator's four devices, all in the time.
    QCOMPARE(scan.output().count('\n'), 4);
}

void VantrelScanTest::earlyStop()
{
    // Four devices answer; the scan stops after two, long before its time is over.
    Simulator simulator;
    QVERIFY(simulator.start({}));
    ScanRun scan({u"--count=2"_s, u"--time=3600"_s, u"--format=jsonl"_s});
    QVERIFY2(scan.finish(), scan.report());
    QVERIFY(scan.exitedWith(0));
    const QList<QByteArray> lines = scan.output().split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[2], QByteArray());
    // Two of the four, in rows 1 and 2. Which two came first is the network's to say: answers
    // from four senders may cross on a busy machine, and the rows keep the order of receipt.
    const QStringList devices {u"10.88.0.2"_s, u"10.88.0.3"_s, u"10.88.0.4"_s, u"10.88.0.5"_s};
    QStringList placed;
    for (int row = 1; row <= 2; ++row) {
        const QJsonObject device = QJsonDocument::fromJson(lines[row - 1]).object();
        QVERIFY2(device.value(u"row"_s).toInt() == row, lines[row - 1].constData());
        const QString address = device.value(u"ip_address"_s).toString();
        QVERIFY2(devices.contains(address) && !placed.contains(address),
                 lines[row - 1].constData());
        placed.append(address);
    }
}

void VantrelScanTest::lostAnswersWarned()
{
    // The command stands still while the largest answers come: its sockets' buffers overflow,
    // and it says how many answers the system dropped, as the window does. Enough answers, from
    // every device address, to overflow each socket of its group at the 4 MiB it asks for.
    constexpr int Sent = 2000;
    Simulator simulator;
    QVERIFY(simulator.start({u"--burst"_s, QString::number(Sent), u"--burst-size"_s, u"65507"_s,
                             u"--delay-ms"_s, u"3000"_s, u"--requests"_s, u"1"_s}));
    ScanRun scan({u"--time=10"_s});
    QByteArray seen;
    QTRY_VERIFY2_WITH_TIMEOUT((seen += simulator.process().readAll()).contains("request from"),
                              seen.constData(), 30000);
    QCOMPARE(::kill(pid_t(scan.process().processId()), SIGSTOP), 0);
    QTRY_COMPARE_WITH_TIMEOUT(simulator.process().state(), QProcess::NotRunning, 60000);
    QCOMPARE(::kill(pid_t(scan.process().processId()), SIGCONT), 0);

    QVERIFY2(scan.finish(), scan.report());
    QVERIFY2(scan.exitedWith(0), scan.errors().constData());
    const qsizetype found = scan.output().count('\n');
    const qint64 lost = Sent - found;
    QVERIFY(lost > 0);
    QCOMPARE(QString::fromUtf8(scan.errors()),
             u"vantrel-scan: %1 answers were lost: the system's receive buffer overflowed. See "
             u"TROUBLESHOOTING in vantrel-scan(1).\n"_s.arg(lost));
}

void VantrelScanTest::burstWithNothingLost()
{
    // The largest burst the table takes, at the receive buffer the scanner asks for: every
    // answer has its row, in order. Paced a little, so that it is about the command, not the
    // machine's speed (make bench measures that).
    if (receiveBufferLimit() < 4 * 1024 * 1024) {
        if (qEnvironmentVariable("CI") == u"true"_s)
            QFAIL("net.core.rmem_max is below 4 MiB: the command cannot have its buffer");
        QSKIP("net.core.rmem_max is below 4 MiB, so the command cannot have its 4 MiB buffer: "
              "sudo sysctl net.core.rmem_max=4194304");
    }
    constexpr int Sent = 32767;
    Simulator simulator;
    QVERIFY(simulator.start({u"--burst"_s, QString::number(Sent), u"--burst-pause-us"_s, u"300"_s,
                             u"--requests"_s, u"1"_s}));
    // Its time and the wait end well inside the test's limit, so that answers lost fail it with
    // the rows that came rather than run into the limit.
    ScanRun scan({u"--count"_s, QString::number(Sent), u"--time=120"_s, u"--format=tsv"_s});
    QVERIFY2(scan.finish(150000), scan.report());
    QVERIFY2(scan.exitedWith(0), scan.errors().constData());
    QVERIFY2(scan.errors().isEmpty(), scan.errors().constData());
    const QList<QByteArray> lines = scan.output().split('\n');
    QCOMPARE(lines.size(), Sent + 1);
    for (int row = 1; row <= Sent; ++row) {
        if (!lines[row - 1].startsWith(QByteArray::number(row) + '\t'))
            QFAIL(qPrintable(u"line %1: %2"_s.arg(row).arg(QString::fromUtf8(lines[row - 1]))));
    }
    QVERIFY(lines[Sent - 1].endsWith("\tSimulated device 32767"));
}

void VantrelScanTest::interruptDuringFlood()
{
    // SIGINT while answers keep coming: the command ends at once, by the signal, and every
    // line it printed is whole.
    Simulator simulator;
    QVERIFY(simulator.start({u"--burst"_s, u"200"_s, u"--flood-seconds"_s, u"600"_s}));
    ScanRun scan({u"--format=jsonl"_s, u"--time=3600"_s});
    QTRY_VERIFY_WITH_TIMEOUT(scan.output().count('\n') >= 1000, 60000);
    QCOMPARE(::kill(pid_t(scan.process().processId()), SIGINT), 0);
    QVERIFY2(scan.finish(30000), scan.report());
    QCOMPARE(scan.process().exitStatus(), QProcess::CrashExit);
    QCOMPARE(scan.process().exitCode(), SIGINT);

    const QByteArray output = scan.output();
    QVERIFY(output.endsWith('\n'));
    const QList<QStringList> rows = listsOf(pythonReads(output, ReadJsonLines));
    QCOMPARE(rows.size(), output.count('\n') + 1);
    for (int row = 1; row < rows.size(); ++row)
        QCOMPARE(rows[row].first(), QString::number(row));
    // The port is free again at once.
    QUdpSocket next;
    QVERIFY(next.bind(QHostAddress::AnyIPv4, 1010, QAbstractSocket::DontShareAddress));
}

QTEST_MAIN(VantrelScanTest)
#include "tst_vantrelscan.moc"
