// vantrel-device-sim: stands in for the devices a scanner finds, for tests and demonstrations.

#include "deviceanswers.h"
#include "devicesimulator.h"
#include "interrupt/interruptwatch.h"
#include "simulatorsettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QNetworkProxy>
#include <QTextStream>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Matches the range named in the --burst help. LongestBurstAnswer is the length of the answer for
// this very index, so raising the one calls for raising the other.
constexpr qint64 MaximumBurst = 1'000'000;

// The options live at file scope because settingsFrom() queries the same objects that main()
// registers with the parser. An option without a default value yields an empty text when absent,
// so numberOption() may read it only after isSet().
const QCommandLineOption deviceOption(
    u"device"_s,
    u"Answers for one device, DEVICE being ADDRESS,MAC,SW,SERIAL,DESCRIPTION; repeatable. "
    u"The description is everything after the fourth comma, commas included. Example: --device "
    u"\"10.88.0.2,00:1A:2B:3C:4D:5E,1.2.3,"
    u"123456789012,Test device\"."_s,
    u"DEVICE"_s);
const QCommandLineOption devicesOption(
    u"devices"_s,
    u"Answers for the devices listed in FILE (UTF-8), one a line in the form of --device; "
    u"blank lines and lines starting with # are skipped. Repeatable; may be combined with "
    u"--device (the file's devices come first)."_s,
    u"FILE"_s);
// The sizes follow from keyedText(): 67 bytes of keys and line feeds, 17 of MAC, 3 of version and
// 5 of serial make 92, and the description adds 18 for index 1 up to 24 for index 1000000.
const QCommandLineOption burstOption(
    u"burst"_s,
    u"Instead of the devices' answers, answers every request with N generated ones "
    u"(1 to 1000000), sent back to back with sendmmsg(2). Answer i (from 1) has the MAC "
    u"02:56:54:XX:XX:XX and the serial number XXXXX with i in hexadecimal, sw-version 1.0 "
    u"and the description \"Simulated device i\"; 110 to 116 bytes."_s,
    u"N"_s);
const QCommandLineOption burstFromOption(
    u"burst-from"_s,
    u"Sends burst answer i from the i-th host address of CIDR (network and broadcast "
    u"addresses left out up to a /30), starting again at the first when N exceeds them. "
    u"Default: the devices' addresses in turn. Every address used must be local; inside "
    u"the private network a whole range becomes local with, e.g., "
    u"ip route add local 10.89.0.0/16 dev dev0"_s,
    u"CIDR"_s);
// The minimum is LongestBurstAnswer, because burstAnswerText() pads but does not shorten: a
// smaller size would leave longer answers above it. The help repeats both bounds as plain numbers,
// so they have to change together.
const QCommandLineOption burstSizeOption(
    u"burst-size"_s,
    u"Makes every burst answer BYTES long (116 to 65507, the largest UDP payload over IPv4): "
    u"its description is followed by a blank and as many x as it takes. Default: each answer "
    u"has its own size."_s,
    u"BYTES"_s);
const QCommandLineOption burstPauseOption(
    u"burst-pause-us"_s,
    u"Pauses N microseconds after every batch of 64 burst answers (default 0: back to back). "
    u"A receiver holds only about 10000 unread answers in a 4 MiB buffer; a pause lets a "
    u"slow one keep up with a larger burst."_s,
    u"N"_s, u"0"_s);
// 1900 datagrams of 65507 bytes carry 124463300 bytes, or about 996 Mbit, a second before headers.
const QCommandLineOption burstRateOption(
    u"burst-rate"_s,
    u"Sends the burst answers at an even pace of N a second (1 to 10000000) instead of back "
    u"to back; 1900 answers of 65507 bytes a second come close to a gigabit link."_s,
    u"N"_s);
const QCommandLineOption floodOption(
    u"flood-seconds"_s,
    u"Sends the burst round and round for N seconds (1 to 86400) after a request, instead of "
    u"once; answered counts every datagram of the flood. Requests that come meanwhile are "
    u"answered after it. SIGTERM and SIGINT end it at once."_s,
    u"N"_s);
const QCommandLineOption randomOption(
    u"random-payloads"_s,
    u"Makes every burst answer random bytes, of a random size from 0 to BYTES (--burst-size; "
    u"default 65507): the same bytes in every run."_s);
const QCommandLineOption
    emptyOption(u"empty-payloads"_s,
                u"Makes every burst answer an empty datagram, of no bytes at all; excludes "
                u"--random-payloads and --burst-size."_s);
const QCommandLineOption fillerOption(
    u"filler-payloads"_s,
    u"Makes every burst answer BYTES (--burst-size; default 65507) of the letter x: no device "
    u"answer, so that a flood of them takes no row. Excludes --random-payloads and "
    u"--empty-payloads."_s);
const QCommandLineOption answerAnythingOption(
    u"answer-anything"_s,
    u"Takes every datagram that reaches the port as a request, whatever it holds, instead of "
    u"only the scanner's. Only for tests in a private network: it turns a single spoofed "
    u"datagram into a reply round."_s);
const QCommandLineOption malformedOption(
    u"malformed"_s,
    u"Also sends a malformed datagram of KIND in every reply round, before the answers, "
    u"from the first device's address (with --burst: the first burst address) and built "
    u"from the first device's values; repeatable, sent in the order given. The kinds are "
    u"listed above."_s,
    u"KIND"_s);
const QCommandLineOption hostsOption(
    u"hosts"_s,
    u"Answers as separate hosts on the network CIDR, as real devices do: each device answers "
    u"only a request sent to its own address, to CIDR's broadcast address or to "
    u"255.255.255.255, with its own answer alone for its address. The request lines then "
    u"name the address the request was sent to (\"request from ADDRESS:PORT to DESTINATION "
    u"...\"). Excludes --burst and --malformed."_s,
    u"CIDR"_s);
const QCommandLineOption delayOption(u"delay-ms"_s,
                                     u"Waits N milliseconds after a request before answering it "
                                     u"(default 0)."_s,
                                     u"N"_s, u"0"_s);
const QCommandLineOption requestsOption(
    u"requests"_s,
    u"Exits with 0 once N requests are answered; later ones are ignored. Default: runs "
    u"until SIGTERM or SIGINT, then exits with 0."_s,
    u"N"_s);
const QCommandLineOption listenOption(u"listen"_s,
                                      u"Listens on this IPv4 address (default 0.0.0.0; "
                                      u"broadcast requests reach only 0.0.0.0)."_s,
                                      u"ADDRESS"_s, u"0.0.0.0"_s);
const QCommandLineOption
    portOption(u"port"_s,
               u"Listens on this UDP port (default %1; 0 picks a free "
               u"one, printed in the listening line)."_s.arg(Discovery::DevicePort),
               u"N"_s, QString::number(Discovery::DevicePort));
const QCommandLineOption sourcePortOption(u"source-port"_s,
                                          u"Sends the answers from this UDP port (default 0: "
                                          u"chosen by the system)."_s,
                                          u"N"_s, u"0"_s);

// Returns the help text shown above the option list. The fixed part spells out the request, the
// default addresses and the event lines by hand, so it has to follow changes to requestText(),
// defaultDevices() and the output of DeviceSimulator; the malformed kinds are added from their
// table.
QString description()
{
    QString text = uR"(Stands in for a set of network devices. It answers the scanner's request,
the 21 bytes "hip/1.0", a line feed, "request: echo", with one reply round:
each device's answer, sent to the request's source address and port, each
from its device's own address. Any other datagram is ignored (reported, but
never answered and not counted by --requests), unless --answer-anything is
given. The answer of one device is this text,
lines separated by a single line feed, with no line break at the end:

  mac-address: MAC
  sw-version: SW
  serial-number: SERIAL
  display: 1
  description: DESCRIPTION

Without --device, --devices and --burst it answers for four devices at
10.88.0.2 to 10.88.0.5. Every address answers come from must be local to the
machine (added to an interface, or covered by a local route); send nothing on
a real network: run it inside tools/private-network.

Standard output, one line per event, flushed at once:
  listening on ADDRESS:PORT                      once the port is bound
  request from ADDRESS:PORT SIZE bytes HEX       per request (HEX: its payload,
                                                 left out when it is empty)
  ignored ADDRESS:PORT SIZE bytes HEX            per datagram ignored
  retried COUNT sends after a full send buffer   only when that happened
  answered COUNT datagrams                       after each reply round
  last sent at NANOSECONDS                       then: when its last datagram
                                                 left, on the monotonic clock
Errors go to standard error with their reason; the exit code is then 1.

Malformed kinds (--malformed):
)"_s;
    for (const QString &name : malformedKindNames()) {
        // A width of -16 pads the name on the right, so the help texts line up; the longest name,
        // missing-display, has 15 characters. The optional holds a value because the name has just
        // come from the same table.
        text += u"  %1 %2\n"_s.arg(name, -16).arg(malformedKindHelp(*malformedKindFromName(name)));
    }
    return text;
}

// Both bounds are included. An empty value, other text and numbers too large for 64 bits fail in
// the same way as one out of range: --burst 0 gives "--burst takes a number from 1 to 1000000, not
// "0"".
Parsed<qint64> numberOption(const QCommandLineParser &parser, const QCommandLineOption &option,
                            qint64 minimum, qint64 maximum)
{
    const QString text = parser.value(option);
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok || number < minimum || number > maximum) {
        // The user's text is filled in last, so that a percent sign in it is not taken for one of
        // the other places.
        return parseFailure<qint64>(
            u"--%1 takes a number from %2 to %3, not \"%4\""_s.arg(option.names().constFirst())
                .arg(minimum)
                .arg(maximum)
                .arg(text));
    }
    return Parsed<qint64> {number, {}};
}

// The file name serves as the origin, so a bad line is reported as FILE:LINE. Bytes that are not
// valid UTF-8 become replacement characters instead of an error.
Parsed<QList<SimulatedDevice>> readDevicesFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return parseFailure<QList<SimulatedDevice>>(
            u"cannot read devices file %1: %2"_s.arg(fileName, file.errorString()));
    }
    return parseDeviceList(QString::fromUtf8(file.readAll()), fileName);
}

// Gives up at the first problem, so the order of the checks decides which message the user sees.
// --burst comes before the options that depend on it, because they test settings.burstCount, where
// 0 means no burst. The ranges checked here also let the values be narrowed to int and quint16
// without loss.
Parsed<SimulatorSettings> settingsFrom(const QCommandLineParser &parser)
{
    SimulatorSettings settings;

    // Files come first whatever the order on the command line. This shows in the first device,
    // which supplies the values of malformed datagrams.
    for (const QString &fileName : parser.values(devicesOption)) {
        const auto devices = readDevicesFile(fileName);
        if (!devices.ok())
            return parseFailure<SimulatorSettings>(devices.error);
        settings.devices += devices.value;
    }
    for (const QString &text : parser.values(deviceOption)) {
        const auto device = parseDevice(text);
        if (!device.ok())
            return parseFailure<SimulatorSettings>(device.error);
        settings.devices.append(device.value);
    }
    // The default devices step in when neither option was given; a file without devices has
    // already failed above.
    if (settings.devices.isEmpty())
        settings.devices = defaultDevices();

    if (parser.isSet(burstOption)) {
        const auto burst = numberOption(parser, burstOption, 1, MaximumBurst);
        if (!burst.ok())
            return parseFailure<SimulatorSettings>(burst.error);
        settings.burstCount = burst.value;
    }
    if (parser.isSet(burstFromOption)) {
        if (settings.burstCount == 0)
            return parseFailure<SimulatorSettings>(u"--burst-from needs --burst"_s);
        const auto range = parseAddressRange(parser.value(burstFromOption));
        if (!range.ok())
            return parseFailure<SimulatorSettings>(u"--burst-from: "_s + range.error);
        settings.burstSources = range.value;
    }

    if (parser.isSet(burstSizeOption)) {
        if (settings.burstCount == 0)
            return parseFailure<SimulatorSettings>(u"--burst-size needs --burst"_s);
        const auto size
            = numberOption(parser, burstSizeOption, LongestBurstAnswer, MaximumDatagramSize);
        if (!size.ok())
            return parseFailure<SimulatorSettings>(size.error);
        settings.burstSize = size.value;
    }

    // Presence has to be checked on its own: the option has a default value of 0, so the reading
    // below succeeds without it and cannot tell the two cases apart. The upper limit of 1000000
    // microseconds is one second.
    if (parser.isSet(burstPauseOption) && settings.burstCount == 0)
        return parseFailure<SimulatorSettings>(u"--burst-pause-us needs --burst"_s);
    const auto pause = numberOption(parser, burstPauseOption, 0, 1'000'000);
    if (!pause.ok())
        return parseFailure<SimulatorSettings>(pause.error);
    settings.burstPauseUs = int(pause.value);

    // These five act on generated answers alone, so one loop refuses them without --burst and
    // names the option concerned. --burst-from and --burst-size have the same check above, before
    // their values are read.
    for (const QCommandLineOption *option :
         {&burstRateOption, &floodOption, &randomOption, &emptyOption, &fillerOption}) {
        if (parser.isSet(*option) && settings.burstCount == 0)
            return parseFailure<SimulatorSettings>(
                u"--%1 needs --burst"_s.arg(option->names().constFirst()));
    }
    if (parser.isSet(burstRateOption)) {
        // Both set the pace, so only one may be in force. The test looks at the value, not at
        // isSet(): --burst-pause-us 0 is accepted next to --burst-rate.
        if (settings.burstPauseUs > 0)
            return parseFailure<SimulatorSettings>(
                u"--burst-rate and --burst-pause-us exclude each other"_s);
        const auto rate = numberOption(parser, burstRateOption, 1, 10'000'000);
        if (!rate.ok())
            return parseFailure<SimulatorSettings>(rate.error);
        settings.burstRate = int(rate.value);
    }
    if (parser.isSet(floodOption)) {
        const auto seconds = numberOption(parser, floodOption, 1, 86400);
        if (!seconds.ok())
            return parseFailure<SimulatorSettings>(seconds.error);
        settings.floodSeconds = int(seconds.value);
    }
    // The payload kinds exclude one another, and the order of the branches settles each pair once:
    // filler is checked against the other two, empty against random, and random, coming last, has
    // no conflict left to check. --burst-size goes with filler, where it is the length, and with
    // random, where it is the upper limit, but not with empty.
    if (parser.isSet(fillerOption)) {
        if (parser.isSet(randomOption) || parser.isSet(emptyOption))
            return parseFailure<SimulatorSettings>(
                u"--filler-payloads excludes --random-payloads and --empty-payloads"_s);
        settings.burstPayload = BurstPayload::Filler;
    } else if (parser.isSet(emptyOption)) {
        if (parser.isSet(randomOption) || parser.isSet(burstSizeOption))
            return parseFailure<SimulatorSettings>(
                u"--empty-payloads excludes --random-payloads and --burst-size"_s);
        settings.burstPayload = BurstPayload::Empty;
    } else if (parser.isSet(randomOption)) {
        settings.burstPayload = BurstPayload::Random;
    }
    settings.answerAnything = parser.isSet(answerAnythingOption);
    if (parser.isSet(hostsOption)) {
        if (settings.burstCount > 0 || parser.isSet(malformedOption))
            return parseFailure<SimulatorSettings>(u"--hosts excludes --burst and --malformed"_s);
        const auto network = QHostAddress::parseSubnet(parser.value(hostsOption));
        // Text that is no network yields a null address, which has no protocol and so fails the
        // same test as an IPv6 network.
        if (network.first.protocol() != QAbstractSocket::IPv4Protocol)
            return parseFailure<SimulatorSettings>(
                u"--hosts: \"%1\" is no IPv4 network such as 10.89.0.0/16"_s.arg(
                    parser.value(hostsOption)));
        const quint32 hostBits = network.second >= 32 ? 0 : ~quint32(0) >> network.second;
        settings.separateHosts = true;
        // A /31 or /32 has no broadcast address of its own.
        settings.hostsBroadcast
            = network.second <= 30 ? network.first.toIPv4Address() | hostBits : 0xffffffff;
    }

    for (const QString &name : parser.values(malformedOption)) {
        const auto kind = malformedKindFromName(name);
        if (!kind) {
            return parseFailure<SimulatorSettings>(
                u"--malformed: unknown kind \"%1\" (known: %2)"_s.arg(
                    name, malformedKindNames().join(u", "_s)));
        }
        settings.malformed.append(*kind);
    }

    const auto delay = numberOption(parser, delayOption, 0, 3'600'000);
    if (!delay.ok())
        return parseFailure<SimulatorSettings>(delay.error);
    settings.delayMs = int(delay.value);

    if (parser.isSet(requestsOption)) {
        // The range starts at 1 because DeviceSimulator takes a limit of 0 as no limit, which is
        // what leaving the option out means.
        const auto requests
            = numberOption(parser, requestsOption, 1, std::numeric_limits<qint32>::max());
        if (!requests.ok())
            return parseFailure<SimulatorSettings>(requests.error);
        settings.requestLimit = requests.value;
    }

    const QString listenText = parser.value(listenOption);
    settings.listenAddress = QHostAddress(listenText);
    // QHostAddress does not look up names, so a host name is refused here along with IPv6
    // addresses.
    if (settings.listenAddress.protocol() != QAbstractSocket::IPv4Protocol)
        return parseFailure<SimulatorSettings>(
            u"--listen: \"%1\" is not an IPv4 address"_s.arg(listenText));

    const auto port = numberOption(parser, portOption, 0, 65535);
    if (!port.ok())
        return parseFailure<SimulatorSettings>(port.error);
    settings.port = quint16(port.value);

    const auto sourcePort = numberOption(parser, sourcePortOption, 0, 65535);
    if (!sourcePort.ok())
        return parseFailure<SimulatorSettings>(sourcePort.error);
    settings.sourcePort = quint16(sourcePort.value);

    return Parsed<SimulatorSettings> {settings, {}};
}

// Writes to standard error, which leaves standard output to the event lines a test reads. The
// message starts with the application name, so main() has to set that before the first call.
void printError(const QString &reason)
{
    QTextStream(stderr) << QCoreApplication::applicationName() << u": "_s << reason << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread starts, so that the signals wait for the watch.
    InterruptWatch::blockSignals();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"vantrel-device-sim"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({deviceOption, devicesOption, burstOption, burstFromOption, burstSizeOption,
                       burstPauseOption, burstRateOption, floodOption, randomOption, emptyOption,
                       fillerOption, malformedOption, hostsOption, delayOption, requestsOption,
                       answerAnythingOption, listenOption, portOption, sourcePortOption});
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        printError(u"unexpected argument \"%1\" (see --help)"_s.arg(
            parser.positionalArguments().constFirst()));
        return 1;
    }

    const Parsed<SimulatorSettings> settings = settingsFrom(parser);
    if (!settings.ok()) {
        printError(settings.error);
        return 1;
    }
    // SIGTERM and SIGINT end the event loop normally, so that no handler runs at an arbitrary
    // point.
    InterruptWatch watch;
    if (!watch.isWatching()) {
        printError(u"cannot watch for SIGTERM and SIGINT"_s);
        return 1;
    }
    QObject::connect(&watch, &InterruptWatch::Interrupted, &app, [] { QCoreApplication::exit(0); });

    // Devices answer on the local link: no proxy applies, so the system's proxy settings are
    // never looked up (which would start a thread of their own).
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    DeviceSimulator simulator;
    QObject::connect(&simulator, &DeviceSimulator::Finished, &app,
                     [] { QCoreApplication::exit(0); });
    QObject::connect(&simulator, &DeviceSimulator::Failed, &app, [](const QString &reason) {
        printError(reason);
        QCoreApplication::exit(1);
    });
    if (const QString error = simulator.start(settings.value); !error.isEmpty()) {
        printError(error);
        return 1;
    }
    return app.exec();
}
