// vantrel-bench-receive-trial: one burst taken in by one receiver, the scanner or the bare loop,
// in a process of its own so that its peak memory is its own. Prints one line of JSON.
//
// Runs only inside tools/private-network, with the burst's source range made local:
//   ip route add local 10.89.0.0/16 dev dev0

#include "barereceiver.h"
#include "benchfigures.h"
#include "scannerreceiver.h"
#include "simulatorprocess.h"
#include "udpendpoint.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

// The options are objects used both by addOptions() and by value(), so a lookup cannot miss
// through a misspelt name.
const QCommandLineOption receiverOption(u"receiver"_s, u"scanner or bare"_s, u"KIND"_s,
                                        u"scanner"_s);
const QCommandLineOption countOption(u"count"_s, u"Answers in the burst."_s, u"N"_s, u"1000"_s);
const QCommandLineOption sizeOption(u"size"_s,
                                    u"Bytes of every answer (0: the simulator's usual ones)."_s,
                                    u"BYTES"_s, u"0"_s);
const QCommandLineOption bufferOption(u"buffer"_s,
                                      u"Receive buffer to ask for (0: the scanner's own)."_s,
                                      u"BYTES"_s, u"0"_s);
const QCommandLineOption clickOption(u"click-after"_s,
                                     u"Posts a click on Refresh after N raised datagrams."_s,
                                     u"N"_s, u"0"_s);
const QCommandLineOption idleOption(u"idle-ms"_s,
                                    u"Ends once nothing arrived for this long after the burst."_s,
                                    u"MS"_s, u"1000"_s);

// Answer i of a burst comes from the i-th address of this range.
constexpr auto BurstSources = "10.89.0.0/16";

void printResult(const QJsonObject &result)
{
    QTextStream(stdout) << QJsonDocument(result).toJson(QJsonDocument::Compact) << Qt::endl;
}

// Takes the result by value and adds the error to that copy, so the printed line also carries what
// was gathered before the failure. main() returns its 1 at once.
int fail(QJsonObject result, const QString &reason)
{
    result.insert(u"error"_s, reason);
    printResult(result);
    return 1;
}

} // namespace

// Follows a fixed order: check the arguments, note the drop counter, ready the receiver, start the
// simulator, read the peak so far, take in the burst, then collect the simulator's figures and the
// final peak. Once the options are parsed, each way out prints one JSON object, with "error" in it
// on failure.
int main(int argc, char *argv[])
{
    // Has to come before QApplication is constructed, since that picks the platform plugin. A
    // value already set is kept, so the window can still be shown on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions(
        {receiverOption, countOption, sizeOption, bufferOption, clickOption, idleOption});
    parser.process(app);

    const QString receiver = parser.value(receiverOption);
    const qint64 count = parser.value(countOption).toLongLong();
    const qint64 size = parser.value(sizeOption).toLongLong();
    const int requestedBuffer = parser.value(bufferOption).toInt();
    // Resolved for the bare loop and for the report. The scanner is handed requestedBuffer as it
    // stands, so a 0 reaches it as 0.
    const int buffer = requestedBuffer > 0 ? requestedBuffer : UDPEndpoint::ReceiveBufferSize;
    const qint64 clickAfter = parser.value(clickOption).toLongLong();
    const int idleMs = parser.value(idleOption).toInt();

    // Filled before the checks below, so that an error line still tells which arguments it belongs
    // to.
    QJsonObject result {
        {u"receiver"_s, receiver},
        {u"count"_s, count},
        {u"size"_s, size},
        {u"bufferRequested"_s, buffer},
    };
    if (qEnvironmentVariable("VANTREL_PRIVATE_NETWORK") != u"1"_s)
        return fail(result, u"not inside the private network: run through tools/private-network"_s);
    if (receiver != u"scanner"_s && receiver != u"bare"_s)
        return fail(result, u"--receiver takes scanner or bare"_s);
    if (count < 1)
        return fail(result, u"--count takes a positive number"_s);

    QStringList simulatorArguments {u"--burst"_s,      QString::number(count),
                                    u"--burst-from"_s, QString::fromLatin1(BurstSources),
                                    u"--requests"_s,   u"1"_s};
    // Without --burst-size the simulator sends its usual answers, which is what a size of 0 stands
    // for.
    if (size > 0)
        simulatorArguments << u"--burst-size"_s << QString::number(size);

    // The counter may already hold earlier drops, so only its growth is reported: 150 now and 200
    // at the end give 50.
    const qint64 dropsBefore = BenchFigures::udpReceiveBufferErrors().value_or(0);
    // Declared outside the branches so that it outlives the receiver and finish() can follow
    // either of them.
    SimulatorProcess simulator;

    if (receiver == u"bare"_s) {
        BareReceiver bare;
        if (const QString error = bare.open(buffer); !error.isEmpty())
            return fail(result, error);
        result.insert(u"bufferGranted"_s, bare.grantedBuffer());
        if (const QString error = simulator.start(simulatorArguments); !error.isEmpty())
            return fail(result, error);
        // Read with the socket open but before the burst is taken in, so that start-up memory can
        // be told from what the burst adds.
        result.insert(u"peakBeforeKiB"_s, BenchFigures::peakMemoryKiB().value_or(0));
        const BareReceiver::Figures figures = bare.run(count, qsizetype(size), idleMs);
        if (!figures.error.isEmpty())
            return fail(result, figures.error);
        result.insert(u"received"_s, figures.received);
        // The bare loop has no table, so what it received counts as placed, and sent less placed
        // gives the loss for both receivers.
        result.insert(u"placed"_s, figures.received);
        result.insert(u"wrongSize"_s, figures.wrongSize);
        result.insert(u"elapsedMs"_s, double(figures.lastArrivalNs) / 1e6);
    } else {
        ScannerReceiver scanner;
        // Shown before the first peak is read, so that the window's own memory is in peakBeforeKiB
        // and is not put down to the burst.
        scanner.showWindow();
        if (const QString error = simulator.start(simulatorArguments); !error.isEmpty())
            return fail(result, error);
        result.insert(u"peakBeforeKiB"_s, BenchFigures::peakMemoryKiB().value_or(0));
        const ScannerReceiver::Figures figures = scanner.run(
            ScannerReceiver::Settings {count, requestedBuffer, clickAfter, idleMs}, simulator);
        if (!figures.error.isEmpty())
            return fail(result, figures.error);
        result.insert(u"bufferGranted"_s, figures.bufferGranted);
        result.insert(u"received"_s, figures.raised);
        result.insert(u"placed"_s, figures.placed);
        // Ends at the last row placed, where the bare loop's figure ends at the last arrival, so
        // the scanner's time includes its handling. 1,500,000 ns give 1.5 ms.
        result.insert(u"elapsedMs"_s, double(figures.lastPlacedNs) / 1e6);
        result.insert(u"captionCurrent"_s, figures.captionCurrent);
        result.insert(u"text1Current"_s, figures.text1Current);
        // Without a click these keys are left out, so that a 0 cannot be taken for a measured
        // latency.
        if (clickAfter > 0) {
            result.insert(u"clickLatencyMs"_s, double(figures.clickLatencyNs) / 1e6);
            result.insert(u"rowsAtClick"_s, figures.rowsAtClick);
            result.insert(u"clickToEmptyingMs"_s, double(figures.clickToRescanStartNs) / 1e6);
            result.insert(u"clickToPressMs"_s, double(figures.clickToPressNs) / 1e6);
            result.insert(u"clickToReleaseMs"_s, double(figures.clickToReleaseNs) / 1e6);
        }
    }

    // Called once the receiver is done. If the simulator reports an error here, the trial fails
    // even though the burst was taken in, and the line printed holds the receiver's figures beside
    // the error.
    const SimulatorProcess::Figures sent = simulator.finish(120000);
    if (!sent.error.isEmpty())
        return fail(result, sent.error);
    result.insert(u"sent"_s, sent.answered);
    result.insert(u"sendRetries"_s, sent.retries);
    result.insert(u"kernelDrops"_s,
                  BenchFigures::udpReceiveBufferErrors().value_or(0) - dropsBefore);
    // The peak does not fall when memory is freed, so reading it last covers the whole trial, even
    // though the receiver is already destroyed.
    result.insert(u"peakKiB"_s, BenchFigures::peakMemoryKiB().value_or(0));
    printResult(result);
    return 0;
}
