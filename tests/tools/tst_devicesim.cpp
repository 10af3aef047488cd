/*
 * Runs the device simulator as a separate process and checks it from outside: the lines it prints,
 * the datagrams it sends and its exit code. initTestCase comes first; it stops the run outside a
 * private network and writes the devices file that the answers rows use. A typical test calls
 * start, which returns once the simulator listens, then sendRequest, which binds the scanner's
 * port and broadcasts. After that it reads the simulator's lines in the order they are printed,
 * collects the datagrams with receive and waits for the process to end. The argument --requests
 * sets after how many answered requests that happens.
 */
#include "discovery/common/ports.h"
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds for one wait, not for a whole test: readLine and receive start a new deadline at
// each call.
constexpr int Timeout = 10000;
const QByteArray Request = "hip/1.0\nrequest: echo"_ba;
// The simulator names the sender, the size and the payload in hex, two digits a byte, so the 21
// bytes give 42 digits. Port 1010 appears because sendRequest binds the scanner's fixed port
// before sending.
const QString RequestLine
    = u"request from 10.88.0.1:1010 21 bytes 6869702f312e300a726571756573743a206563686f"_s;

QString simulatorPath()
{
    return qEnvironmentVariable("VANTREL_TOOLS_DIR") + u"/vantrel-device-sim"_s;
}

// The next line of standard output that starts with prefix; skips other lines. Empty when
// none came in time.
QString readLine(QProcess &process, QStringView prefix)
{
    // One deadline covers the whole search, so a stream of other lines can't extend the wait.
    const QDeadlineTimer deadline(Timeout);
    while (!deadline.hasExpired()) {
        // Only complete lines are taken; a part of a line stays buffered until its line feed
        // arrives.
        while (process.canReadLine()) {
            QString line = QString::fromUtf8(process.readLine()).trimmed();
            // Lines that don't match are consumed for good, so callers must ask in the order of
            // printing, the request before the answers. An empty prefix matches whatever line
            // comes next.
            if (line.startsWith(prefix))
                return line;
        }
        // Stops early once the simulator has ended and no complete line is left. Output that came
        // just before the exit is still read, because canReadLine is asked again.
        if (!process.waitForReadyRead(int(deadline.remainingTime()))
            && process.state() == QProcess::NotRunning && !process.canReadLine()) {
            break;
        }
    }
    return {};
}

// Each datagram as "SOURCE PAYLOAD", sorted: answers from different sockets may overtake
// each other.
QByteArrayList receive(QUdpSocket &socket, qsizetype count)
{
    QByteArrayList received;
    const QDeadlineTimer deadline(Timeout);
    while (received.size() < count && !deadline.hasExpired()) {
        // Datagrams that came in before this call are taken without waiting, since no further
        // arrival may follow to end the wait.
        if (!socket.hasPendingDatagrams())
            socket.waitForReadyRead(int(deadline.remainingTime()));
        // Takes everything pending even beyond count, so surplus answers that are already there
        // make the caller's size check fail. After a timeout the list is shorter than count.
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            // The blank is added even for an empty payload, so such a datagram reads as the
            // address and one blank.
            received.append(datagram.senderAddress().toString().toLatin1() + ' ' + datagram.data());
        }
    }
    std::sort(received.begin(), received.end());
    return received;
}

// Gives an answer in the form receive returns, source, blank and payload, so both can be compared
// directly. The payload has no line feed after the description. Plain string arguments end at
// their first NUL, so a payload with NULs has to be written as a _ba literal.
QByteArray answer(const char *source, const QByteArray &mac, const QByteArray &sw,
                  const QByteArray &serial, const QByteArray &description)
{
    return source + " mac-address: "_ba + mac + "\nsw-version: "_ba + sw + "\nserial-number: "_ba
        + serial + "\ndisplay: 1\ndescription: "_ba + description;
}

} // namespace

class DeviceSimTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void requests_data();
    void requests();
    void burst_data();
    void burst();
    void hugeDatagram();
    void streams_data();
    void streams();
    void startupFailures_data();
    void startupFailures();
    void terminatesOnSignal_data();
    void terminatesOnSignal();

private:
    // Starts the simulator and waits until it listens.
    bool start(QProcess &simulator, const QStringList &arguments);
    // Binds the scanner's port and broadcasts the request.
    bool sendRequest(QUdpSocket &scanner, const QByteArray &request = Request);

    // Removed together with the devices file when the test object is destroyed, so it must outlive
    // each simulator that reads the file.
    QTemporaryDir m_files;
    // Set in initTestCase, which Qt Test runs before it asks answers_data for its rows.
    QString m_devicesFile;
};

void DeviceSimTest::initTestCase()
{
    // The simulator answers broadcasts: it must never do so on a real network.
    if (qEnvironmentVariable("VANTREL_PRIVATE_NETWORK") != u"1"_s) {
        // On CI a missing private network is a failure, because a skipped run would look like
        // success there. Elsewhere the skip in initTestCase keeps the other tests from running.
        if (qEnvironmentVariable("CI") == u"true"_s)
            QFAIL("VANTREL_PRIVATE_NETWORK is not 1: run this test through tools/private-network");
        QSKIP("not inside a private network (VANTREL_PRIVATE_NETWORK is not 1); run the test "
              "through CTest or tools/private-network");
    }
    // With the variable unset the path would start at the root directory; checking here gives one
    // clear message instead of a failed start in each test.
    QVERIFY2(QFileInfo(simulatorPath()).isExecutable(),
             qPrintable(u"no simulator at %1 (VANTREL_TOOLS_DIR)"_s.arg(simulatorPath())));

    QVERIFY(m_files.isValid());
    m_devicesFile = m_files.filePath(u"devices.txt"_s);
    QFile file(m_devicesFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Two devices among lines to be skipped: a comment, an empty line and a comment after blanks.
    // The first description contains a comma, and the last line ends in CR LF, whose carriage
    // return must not reach the description. The local QFile writes its buffer out when this
    // function returns, before a simulator reads the file.
    file.write("# printers\n"
               "10.88.0.6,AA:BB:CC:00:00:01,3.1,SN-1,Printer, floor 2\n"
               "\n"
               "   # a comment after blanks\n"
               "10.88.0.7,AA:BB:CC:00:00:02,3.2,SN-2,B\xc3\xbcro\r\n");
}

bool DeviceSimTest::start(QProcess &simulator, const QStringList &arguments)
{
    simulator.start(simulatorPath(), arguments);
    if (!simulator.waitForStarted(Timeout))
        return false;
    // A started process need not have bound its port yet, and a broadcast sent too early would be
    // lost. The printed line is the sign that requests can be sent.
    const QString line = readLine(simulator, u"listening on ");
    if (line != u"listening on 0.0.0.0:8002"_s) {
        // An empty line here means that none came in time or that the process ended; its error
        // output then tells why.
        qWarning() << "simulator did not listen:" << line << simulator.readAllStandardError();
        return false;
    }
    return true;
}

bool DeviceSimTest::sendRequest(QUdpSocket &scanner, const QByteArray &request)
{
    // The caller owns the socket and must keep it alive, as the answers arrive on it. Binding
    // comes before sending so that the request carries the scanner's port as its source, and
    // DontShareAddress makes the bind fail if another socket holds that port.
    if (!scanner.bind(QHostAddress::AnyIPv4, Discovery::ScannerPort, QUdpSocket::DontShareAddress))
        return false;
    // Room for every answer of a burst, read or not.
    scanner.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 * 1024 * 1024);
    // Comparing with the size also covers the empty request of the requests rows, where 0 bytes
    // written is success and -1 is failure.
    return scanner.writeDatagram(request, QHostAddress::Broadcast, Discovery::DevicePort)
        == request.size();
}

void DeviceSimTest::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArrayList>("expected");

    // Without device arguments the simulator plays these four devices; the fixed count of 4 in
    // requests relies on that.
    QTest::newRow("default devices")
        << QStringList()
        << QByteArrayList {
               answer("10.88.0.2", "00:1A:2B:3C:4D:5E", "1.2.3", "123456789012", "Test device"),
               answer("10.88.0.3", "00:1A:2B:3C:4D:5F", "2.0.1", "123456789013",
                      "Conference room display"),
               answer("10.88.0.4", "00:1A:2B:3C:4D:60", "2.0.1", "123456789014",
                      "Warehouse gateway, rack 2"),
               answer("10.88.0.5", "3C:71:BF:0A:12:7E", "1.10.0", "987654321098", "Lab sensor hub"),
           };

    // Only the first four commas separate fields, so the description keeps the one before "rack
    // 2".
    QTest::newRow("one device, commas in its description")
        << QStringList {u"--device"_s,
                        u"10.88.0.7,00:1A:2B:3C:4D:5E,1.2.3,123456789012,Test device, rack 2"_s}
        << QByteArrayList {answer("10.88.0.7", "00:1A:2B:3C:4D:5E", "1.2.3", "123456789012",
                                  "Test device, rack 2")};

    QTest::newRow("devices file, then a device")
        << QStringList {u"--devices"_s, m_devicesFile, u"--device"_s,
                        u"10.88.0.6,AA:BB:CC:00:00:03,3.3,SN-3,Same address"_s}
        << QByteArrayList {
               answer("10.88.0.6", "AA:BB:CC:00:00:01", "3.1", "SN-1", "Printer, floor 2"),
               answer("10.88.0.7", "AA:BB:CC:00:00:02", "3.2", "SN-2", "B\xc3\xbcro"),
               answer("10.88.0.6", "AA:BB:CC:00:00:03", "3.3", "SN-3", "Same address"),
           };

    const QString probe = u"10.88.0.4,AA:BB:CC:DD:EE:FF,2.0,SN1,Probe"_s;
    // Each --malformed adds one datagram to the device's regular answer, so four kinds give five.
    // In empty-mac the line feed after the MAC key is missing too, so the version key follows on
    // the same line. In invalid-utf8 the byte C3 announces a second byte that 28 can't be.
    QTest::newRow("malformed: empty, empty-mac, invalid-utf8, request")
        << QStringList {u"--device"_s,    probe,          u"--malformed"_s, u"empty"_s,
                        u"--malformed"_s, u"empty-mac"_s, u"--malformed"_s, u"invalid-utf8"_s,
                        u"--malformed"_s, u"request"_s}
        << QByteArrayList {
               "10.88.0.4 "_ba,
               "10.88.0.4 mac-address: sw-version: 2.0\nserial-number: SN1\ndisplay: 1\n"
               "description: Probe"_ba,
               "10.88.0.4 mac-address: AA:BB:CC:DD:EE:FF\nsw-version: 2.0\n"
               "serial-number: SN1\ndisplay: 1\ndescription: Invalid UTF-8 \xc3\x28\xff"_ba,
               "10.88.0.4 hip/1.0\nrequest: echo"_ba,
               answer("10.88.0.4", "AA:BB:CC:DD:EE:FF", "2.0", "SN1", "Probe"),
           };

    // Malformed datagrams come from the first device only.
    QTest::newRow("malformed: control, markup, from the first of two devices")
        << QStringList {u"--device"_s,    u"10.88.0.8,M1,S1,N1,First"_s,
                        u"--device"_s,    u"10.88.0.9,M2,S2,N2,Second"_s,
                        u"--malformed"_s, u"control"_s,
                        u"--malformed"_s, u"markup"_s}
        << QByteArrayList {
               "10.88.0.8 mac-address: M1\0\nsw-version: S1\a\b\n"
               "serial-number: \x1b[31mN1\x1b[0m\ndisplay: 1\n"
               "description: Tab\there\vvertical\fform\rreturn\0zero\x7f"
               "delete\x01"_ba,
               answer("10.88.0.8", "M1", "S1", "N1",
                      "<b>bold</b> <img src=x> <a href=http://x>link</a>"),
               answer("10.88.0.8", "M1", "S1", "N1", "First"),
               answer("10.88.0.9", "M2", "S2", "N2", "Second"),
           };
}

void DeviceSimTest::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArrayList, expected);

    QProcess simulator;
    // Ending after one request lets waitForFinished below succeed without a signal.
    QVERIFY(start(simulator, arguments + QStringList {u"--requests"_s, u"1"_s}));
    QUdpSocket scanner;
    QVERIFY(sendRequest(scanner));

    QCOMPARE(readLine(simulator, u"request from "), RequestLine);
    // The simulator's own count is checked before the datagrams, so a wrong number of answers
    // shows at once and not as a timeout in receive.
    QCOMPARE(readLine(simulator, u"answered "), u"answered %1 datagrams"_s.arg(expected.size()));
    // receive returns its list sorted, so the expected one needs the same order; the rows list
    // theirs by device.
    std::sort(expected.begin(), expected.end());
    QCOMPARE(receive(scanner, expected.size()), expected);

    QVERIFY(simulator.waitForFinished(Timeout));
    QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.exitCode(), 0);
}

void DeviceSimTest::requests_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("answerAnything");
    QTest::addColumn<QString>("line");

    QTest::newRow("the request") << Request << false << RequestLine;
    const QString ignored = u"ignored 10.88.0.1:1010 "_s;
    // With no payload the line ends after the byte count, with no hex digits behind it.
    QTest::newRow("empty") << QByteArray() << false << ignored + u"0 bytes"_s;
    // The _ba literal keeps the NUL in the middle, so 10 bytes are sent and 00 shows among the 20
    // hex digits.
    QTest::newRow("not a request")
        << "no\0request"_ba << false << ignored + u"10 bytes 6e6f0072657175657374"_s;
    // The match is exact: one additional byte is enough for the request to be ignored.
    QTest::newRow("the request and a line feed") << Request
            + '\n' << false << ignored + u"22 bytes 6869702f312e300a726571756573743a206563686f0a"_s;
    // One byte less in the datagram is two hex digits less in the line, hence chopped(1) and
    // chopped(2).
    QTest::newRow("the request cut short")
        << Request.chopped(1) << false
        << ignored + u"20 bytes 6869702f312e300a726571756573743a206563686f"_s.chopped(2);
    QTest::newRow("empty, anything answered")
        << QByteArray() << true << u"request from 10.88.0.1:1010 0 bytes"_s;
    QTest::newRow("not a request, anything answered")
        << "no\0request"_ba << true
        << u"request from 10.88.0.1:1010 10 bytes 6e6f0072657175657374"_s;
}

void DeviceSimTest::requests()
{
    // A device answers the scanner's request and nothing else, unless it is told to: a
    // simulator that answered whatever came would turn one spoofed datagram into thousands.
    QFETCH(QByteArray, datagram);
    QFETCH(bool, answerAnything);
    QFETCH(QString, line);
    // The expected line decides the course of the test: "request from" means a round of answers
    // follows, "ignored" means none does.
    const bool answered = line.startsWith(u"request from "_s);

    QProcess simulator;
    // An answered datagram uses up one request and the final one another, so 2; an ignored one
    // isn't counted, so 1.
    QStringList arguments {u"--requests"_s, answered ? u"2"_s : u"1"_s};
    if (answerAnything)
        arguments << u"--answer-anything"_s;
    QVERIFY(start(simulator, arguments));
    QUdpSocket scanner;
    QVERIFY(sendRequest(scanner, datagram));
    // The empty prefix takes the very next line. If the simulator answers what it should ignore,
    // or the reverse, the comparison shows it instead of the line being skipped.
    QCOMPARE(readLine(simulator, {}), line);
    if (answered) {
        QCOMPARE(readLine(simulator, u"answered "), u"answered 4 datagrams"_s);
        // Empties the socket of the first round, so that the four datagrams counted at the end
        // belong to the second.
        QCOMPARE(receive(scanner, 4).size(), 4);
    }

    // Then the scanner's request: every request gets its own round, and one ignored counts
    // for nothing, so that the simulator ends after this round.
    QCOMPARE(scanner.writeDatagram(Request, QHostAddress::Broadcast, Discovery::DevicePort),
             Request.size());
    QCOMPARE(readLine(simulator, u"request from "), RequestLine);
    QCOMPARE(readLine(simulator, u"answered "), u"answered 4 datagrams"_s);
    QCOMPARE(receive(scanner, 4).size(), 4);
    QVERIFY(simulator.waitForFinished(Timeout));
    QCOMPARE(simulator.exitCode(), 0);
}

void DeviceSimTest::burst_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("count");
    // Answer i is expected from sources[(i - 1) % sources.size()].
    QTest::addColumn<QStringList>("sources");

    QStringList range;
    // The addresses of the /24 range are used from .1 upward, so 100 answers come from .1 to .100,
    // one each.
    for (int i = 1; i <= 100; ++i)
        range.append(u"10.89.0.%1"_s.arg(i));
    QTest::newRow("100 from a local range")
        << QStringList {u"--burst"_s, u"100"_s, u"--burst-from"_s, u"10.89.0.0/24"_s} << 100
        << range;
    QTest::newRow("10 from two device addresses in turn")
        << QStringList {u"--burst"_s,           u"10"_s,       u"--device"_s,
                        u"10.88.0.2,a,b,c,d"_s, u"--device"_s, u"10.88.0.3,e,f,g,h"_s}
        << 10 << QStringList {u"10.88.0.2"_s, u"10.88.0.3"_s};
}

// Checks each datagram of a burst by itself and then the set as a whole. The route is set up with
// replace and not add, so that the second data row can run the same command again.
void DeviceSimTest::burst()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, count);
    QFETCH(QStringList, sources);

    // Every address of the range becomes local, as a demonstration would set it up.
    QCOMPARE(QProcess::execute(
                 u"ip"_s,
                 {u"route"_s, u"replace"_s, u"local"_s, u"10.89.0.0/24"_s, u"dev"_s, u"dev0"_s}),
             0);

    QProcess simulator;
    QVERIFY(start(simulator, arguments + QStringList {u"--requests"_s, u"1"_s}));
    QUdpSocket scanner;
    QVERIFY(sendRequest(scanner));
    QCOMPARE(readLine(simulator, u"answered "), u"answered %1 datagrams"_s.arg(count));
    const QByteArrayList received = receive(scanner, count);
    QCOMPARE(received.size(), count);

    // Captures the source, the MAC address, the serial number and the index, in that order. Being
    // static, the expression is compiled once for both rows.
    static const QRegularExpression shape(
        uR"(^(\S+) mac-address: (02:56:54:[0-9A-F]{2}:[0-9A-F]{2}:[0-9A-F]{2})\n)"
        uR"(sw-version: 1\.0\nserial-number: ([0-9A-F]{5})\ndisplay: 1\n)"
        uR"(description: Simulated device (\d+)$)"_s);
    QSet<QString> macs;
    QSet<QString> serials;
    QSet<int> indices;
    for (const QByteArray &datagram : received) {
        // Latin-1 turns each byte into one character, so the conversion can't fail and a pattern
        // mismatch is the only reason for the check below to stop the test.
        const QString text = QString::fromLatin1(datagram);
        const QRegularExpressionMatch match = shape.match(text);
        QVERIFY2(match.hasMatch(), datagram.constData());
        const int index = match.captured(4).toInt();
        QVERIFY2(index >= 1 && index <= count, datagram.constData());
        // With two sources, index 10 gives (10 - 1) % 2 = 1, the second address.
        QCOMPARE(match.captured(1), sources.at((index - 1) % sources.size()));
        // As large as a real answer.
        const qsizetype payloadSize = datagram.size() - match.captured(1).size() - 1;
        // The source text and the blank that receive put in front aren't counted.
        QVERIFY2(payloadSize >= 100 && payloadSize <= 120, datagram.constData());
        macs.insert(match.captured(2));
        serials.insert(match.captured(3));
        indices.insert(index);
    }
    // The indices lie between 1 and count, so count different ones mean that each appears exactly
    // once. The same test on the other two sets shows that no MAC address or serial number
    // repeats.
    QCOMPARE(indices.size(), count);
    QCOMPARE(macs.size(), count);
    QCOMPARE(serials.size(), count);
    QVERIFY(simulator.waitForFinished(Timeout));
    QCOMPARE(simulator.exitCode(), 0);
}

void DeviceSimTest::hugeDatagram()
{
    QProcess simulator;
    QVERIFY(start(simulator,
                  {u"--device"_s, u"10.88.0.5,M,S,N,D"_s, u"--malformed"_s, u"huge"_s,
                   u"--requests"_s, u"1"_s}));
    QUdpSocket scanner;
    QVERIFY(sendRequest(scanner));
    // The huge datagram and the device's regular answer.
    QCOMPARE(readLine(simulator, u"answered "), u"answered 2 datagrams"_s);

    QByteArray huge;
    const QDeadlineTimer deadline(Timeout);
    while (huge.isEmpty() && !deadline.hasExpired()) {
        if (!scanner.hasPendingDatagrams())
            scanner.waitForReadyRead(int(deadline.remainingTime()));
        while (scanner.hasPendingDatagrams()) {
            const QByteArray data = scanner.receiveDatagram().data();
            // The two may arrive in either order; the regular answer is far below 1000 bytes and
            // is passed over.
            if (data.size() > 1000)
                huge = data;
        }
    }
    // The largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP header. If
    // nothing arrived, huge is empty and the test ends here, before the sizes below are
    // subtracted.
    QCOMPARE(huge.size(), 65507);
    const QByteArray keys = "mac-address: M\nsw-version: S\nserial-number: N\ndisplay: 1\n"
                            "description: D"_ba;
    QVERIFY(huge.endsWith('\n' + keys));
    // One line of filler, so that every key lies beyond what 16 bits can index.
    QVERIFY(!huge.first(huge.size() - keys.size() - 1).contains('\n'));
    // 32767 is the largest signed 16-bit number, and the MAC key is the first of the keys.
    QVERIFY(huge.indexOf("mac-address: ") > 32767);
    QVERIFY(simulator.waitForFinished(Timeout));
}

void DeviceSimTest::streams_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Different payloads among the datagrams, and whether they are device answers.
    QTest::addColumn<int>("distinct");
    QTest::addColumn<bool>("answers");

    QTest::newRow("paced burst") << QStringList {u"--burst"_s, u"50"_s, u"--burst-rate"_s, u"500"_s}
                                 << 50 << true;
    // The flood sends the same ten answers again and again, so the number of datagrams grows while
    // the different payloads stay at 10.
    QTest::newRow("paced flood, round and round")
        << QStringList {u"--burst"_s,         u"10"_s, u"--burst-rate"_s, u"200"_s,
                        u"--flood-seconds"_s, u"1"_s}
        << 10 << true;
    QTest::newRow("random payloads")
        << QStringList {u"--burst"_s, u"50"_s, u"--random-payloads"_s, u"--burst-size"_s, u"3000"_s}
        << 50 << false;
    // Fifty equal empty payloads count as one distinct payload.
    QTest::newRow("empty payloads")
        << QStringList {u"--burst"_s, u"50"_s, u"--empty-payloads"_s} << 1 << false;
}

void DeviceSimTest::streams()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, distinct);
    QFETCH(bool, answers);

    QProcess simulator;
    QVERIFY(start(simulator, arguments + QStringList {u"--requests"_s, u"1"_s}));
    QUdpSocket scanner;
    QVERIFY(sendRequest(scanner));
    // While these lines are read nothing takes datagrams from the socket. They wait in the receive
    // buffer that sendRequest enlarged.
    const QString answered = readLine(simulator, u"answered "_s);
    QVERIFY2(answered.endsWith(u" datagrams"_s), qPrintable(answered));
    // Splitting "answered 50 datagrams" at the blanks puts the number at index 1. A missing word
    // would give 0 and fail the count checks below.
    const int count = answered.split(u' ').value(1).toInt();
    // Comes after the "answered" line in the output, so it has to be read after it. The number is
    // the fourth word.
    QVERIFY(readLine(simulator, u"last sent at "_s).split(u' ').value(3).toLongLong() > 0);
    const int burst = arguments.value(arguments.indexOf(u"--burst"_s) + 1).toInt();
    // The length of a flood depends on timing, so only a lower bound holds: more than one round
    // was sent. Without a flood the number is exact.
    if (arguments.contains(u"--flood-seconds"_s))
        QVERIFY2(count > burst, qPrintable(answered));
    else
        QCOMPARE(count, burst);

    const QByteArrayList received = receive(scanner, count);
    QCOMPARE(received.size(), count);
    QSet<QByteArray> payloads;
    QSet<qsizetype> sizes;
    for (const QByteArray &datagram : received) {
        // Cuts at the first blank, the one receive added, as an address contains none. An empty
        // payload leaves an empty rest.
        const QByteArray payload = datagram.mid(datagram.indexOf(' ') + 1);
        QCOMPARE(payload.startsWith("mac-address: "), answers);
        // The limit is the --burst-size of the random row; rows with device answers are exempt.
        QVERIFY(payload.size() <= 3000 || answers);
        payloads.insert(payload);
        sizes.insert(payload.size());
    }
    QCOMPARE(payloads.size(), distinct);
    // Payloads must also differ in length, except where there is only one kind.
    QVERIFY(sizes.size() > 1 || distinct == 1);
    QVERIFY(simulator.waitForFinished(Timeout));
    QCOMPARE(simulator.exitCode(), 0);
}

void DeviceSimTest::startupFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("occupyPort");
    QTest::addColumn<QString>("reason");

    QTest::newRow("device address not local")
        << QStringList {u"--device"_s, u"10.77.0.1,M,S,N,D"_s} << false
        << u"cannot send from 10.77.0.1: it is not a local address"_s;
    QTest::newRow("burst address not local")
        << QStringList {u"--burst"_s, u"5"_s, u"--burst-from"_s, u"10.78.0.0/24"_s} << false
        << u"cannot send from 10.78.0.1: it is not a local address"_s;
    QTest::newRow("empty and random payloads")
        << QStringList {u"--burst"_s, u"5"_s, u"--empty-payloads"_s, u"--random-payloads"_s}
        << false << u"--empty-payloads excludes --random-payloads and --burst-size"_s;
    QTest::newRow("listen address not local")
        << QStringList {u"--listen"_s, u"10.77.0.1"_s} << false
        << u"cannot listen on 10.77.0.1: it is not a local address"_s;
    // The default address and port are taken by the test's own socket. The reason stops after the
    // colon, so the rest of the message may be anything.
    QTest::newRow("port in use") << QStringList() << true << u"cannot listen on 0.0.0.0:8002: "_s;
    QTest::newRow("device without description")
        << QStringList {u"--device"_s, u"10.88.0.2,M,S,N"_s} << false
        << u"expected ADDRESS,MAC,SW,SERIAL,DESCRIPTION"_s;
    QTest::newRow("flood without a burst") << QStringList {u"--flood-seconds"_s, u"5"_s} << false
                                           << u"--flood-seconds needs --burst"_s;
    QTest::newRow("pace and pause together")
        << QStringList {u"--burst"_s,          u"5"_s, u"--burst-rate"_s, u"10"_s,
                        u"--burst-pause-us"_s, u"10"_s}
        << false << u"exclude each other"_s;
    QTest::newRow("unknown malformed kind")
        << QStringList {u"--malformed"_s, u"nonsense"_s} << false << u"unknown kind \"nonsense\""_s;
}

void DeviceSimTest::startupFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, occupyPort);
    QFETCH(QString, reason);

    // Declared at function level so that it holds the port until the simulator has ended.
    QUdpSocket occupant;
    if (occupyPort)
        QVERIFY(occupant.bind(QHostAddress::AnyIPv4, Discovery::DevicePort,
                              QUdpSocket::DontShareAddress));

    QProcess simulator;
    // Started directly and not through start, which waits for the listening line that must not
    // appear here.
    simulator.start(simulatorPath(), arguments);
    QVERIFY(simulator.waitForFinished(Timeout));
    // An exit code of 1 counts only with a normal exit; a crash must not pass for a refused start.
    QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.exitCode(), 1);
    // The failure must come before the simulator claims to listen, since scripts and start take
    // that line as the sign to send.
    QVERIFY(!simulator.readAllStandardOutput().contains("listening on"));
    const QString error = QString::fromUtf8(simulator.readAllStandardError());
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void DeviceSimTest::terminatesOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("flooding");

    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM during a flood") << int(SIGTERM) << true;
}

void DeviceSimTest::terminatesOnSignal()
{
    QFETCH(int, signal);
    QFETCH(bool, flooding);

    QProcess simulator;
    QUdpSocket scanner;
    if (flooding) {
        // A flood far longer than the test may wait for.
        QVERIFY(start(simulator, {u"--burst"_s, u"100"_s, u"--flood-seconds"_s, u"3600"_s}));
        QVERIFY(sendRequest(scanner));
        // Waits for the first datagram, so that the signal arrives while the flood is under way.
        QVERIFY(scanner.waitForReadyRead(Timeout));
    } else {
        // Without --requests nothing but the signal is meant to end the simulator.
        QVERIFY(start(simulator, {}));
    }
    QCOMPARE(::kill(pid_t(simulator.processId()), signal), 0);
    QVERIFY(simulator.waitForFinished(Timeout));
    // NormalExit shows that the simulator caught the signal and left by itself; if the signal had
    // killed it, QProcess would report CrashExit.
    QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.exitCode(), 0);
}

// Sockets and processes need a QCoreApplication but no display.
QTEST_GUILESS_MAIN(DeviceSimTest)
#include "tst_devicesim.moc"
