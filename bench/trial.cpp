// vantrel-bench-trial: one trial of the benchmarks, in a process of its own so that its peak
// memory and its end are its own. The simulator sends a burst (or a flood) and one receiver
// takes it in: the scanner's window, or a bare recvmmsg loop. Prints one line of JSON.
//
// Runs only inside tools/private-network, with the burst's source range made local:
//   ip route add local 10.89.0.0/16 dev dev0

#include "bareloop.h"
#include "commandtrial.h"
#include "discovery/endpoint/udpendpoint.h"
#include "harness.h"
#include "scannertrial.h"
#include "support/simulator.h"
#include "support/udpcounters.h"

#include <QApplication>
#include <QCommandLineParser>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Every option takes a number; 0 is its default and means "not asked for".
const QList<std::pair<QString, QString>> NumberOptions {
    {u"count"_s, u"Answers in the burst (default 1000)."_s},
    {u"size"_s, u"Bytes of every answer (0: the simulator's usual ones)."_s},
    {u"rate"_s, u"Answers a second (0: back to back)."_s},
    {u"flood-seconds"_s, u"Sends the burst round and round for this long."_s},
    {u"buffer"_s, u"Receive buffer to ask for, for each socket (0: the scanner's own)."_s},
    {u"sockets"_s, u"Sockets bound to the port (0: the scanner's group, one for the bare loop)."_s},
    {u"click-after"_s, u"Clicks Refresh after this many raised datagrams."_s},
    {u"click-at-ms"_s, u"Clicks Refresh this long after the request."_s},
    {u"close-at-ms"_s, u"Closes the window this long after the request."_s},
    {u"stall-ms"_s, u"Holds the window's thread busy this long after the request."_s},
    {u"idle-ms"_s, u"Ends once nothing came for this long after the burst (default 1000)."_s},
    {u"answer-delay-ms"_s, u"The simulator waits this long after the request to answer."_s},
    {u"limit-s"_s, u"Stops the trial after this long (default 600)."_s},
};

// A trial that holds more than this is stopped, for the machine's sake: watched from a thread
// of its own, since the window's may be busy for seconds.
constexpr qint64 MemoryLimitKiB = 6 * 1024 * 1024;

void watchMemory(QJsonObject result)
{
    std::thread([result]() mutable {
        while (Bench::memoryKiB("VmRSS") <= MemoryLimitKiB)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        result.insert(u"stopped"_s, u"over %1 GiB of memory"_s.arg(MemoryLimitKiB >> 20));
        Bench::printResult(result);
        std::_Exit(0);
    }).detach();
}

int fail(QJsonObject result, const QString &reason)
{
    result.insert(u"error"_s, reason);
    Bench::printResult(result);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"receiver"_s, u"scanner (default), command (vantrel-scan) or bare"_s,
                      u"KIND"_s, u"scanner"_s});
    parser.addOption({u"random"_s, u"Random bytes of random sizes up to 65507 instead."_s});
    parser.addOption({u"empty"_s, u"Empty datagrams instead."_s});
    parser.addOption({u"filler"_s, u"Datagrams of --size x's, no device answers, instead."_s});
    parser.addOption({u"peak-from-request"_s,
                      u"Reads the resident memory at the request, and the peak from there on."_s});
    parser.addOption({u"refresh-at-end"_s,
                      u"Clicks Refresh once the simulator has ended, then reads the resident "
                      u"memory."_s});
    for (const auto &[name, help] : NumberOptions)
        parser.addOption({name, help, u"N"_s, u"0"_s});
    parser.process(app);
    const auto number = [&parser](const QString &name, qint64 unset = 0) {
        const qint64 value = parser.value(name).toLongLong();
        return value > 0 ? value : unset;
    };

    const QString receiver = parser.value(u"receiver"_s);
    const qint64 count = number(u"count"_s, 1000);
    const int buffer = int(number(u"buffer"_s, UDPEndpoint::ReceiveBufferSize));
    QJsonObject result {
        {u"receiver"_s, receiver}, {u"count"_s, count}, {u"bufferRequested"_s, buffer}};
    if (qEnvironmentVariable("VANTREL_PRIVATE_NETWORK") != u"1"_s)
        return fail(result, u"not inside the private network: run through tools/private-network"_s);
    watchMemory(result);

    QStringList simulatorArguments {u"--burst"_s,      QString::number(count), u"--burst-from"_s,
                                    u"10.89.0.0/16"_s, u"--requests"_s,        u"1"_s};
    for (const auto &[option, argument] :
         {std::pair {u"size"_s, u"--burst-size"_s}, std::pair {u"rate"_s, u"--burst-rate"_s},
          std::pair {u"flood-seconds"_s, u"--flood-seconds"_s},
          std::pair {u"answer-delay-ms"_s, u"--delay-ms"_s}}) {
        if (number(option) > 0)
            simulatorArguments << argument << QString::number(number(option));
    }
    if (parser.isSet(u"random"_s))
        simulatorArguments << u"--random-payloads"_s;
    if (parser.isSet(u"empty"_s))
        simulatorArguments << u"--empty-payloads"_s;
    if (parser.isSet(u"filler"_s))
        simulatorArguments << u"--filler-payloads"_s;

    const qint64 dropsBefore = receiveBufferErrors();
    Simulator simulator;
    const auto startSimulator = [&] { return simulator.start(simulatorArguments).errorText(); };
    const bool flood = number(u"flood-seconds"_s) > 0;
    ScannerTrial::Settings settings;
    settings.clickAfterRaised = number(u"click-after"_s);
    settings.clickAtMs = int(number(u"click-at-ms"_s));
    settings.refreshAtEnd = parser.isSet(u"refresh-at-end"_s);
    settings.closeAtMs = int(number(u"close-at-ms"_s));
    settings.stallMs = int(number(u"stall-ms"_s));
    settings.idleMs = int(number(u"idle-ms"_s, 1000));
    settings.limitSeconds = int(number(u"limit-s"_s, 600));
    settings.peakFromRequest = parser.isSet(u"peak-from-request"_s);
    const bool clicks = settings.clickAfterRaised > 0 || settings.clickAtMs > 0;

    if (receiver == u"bare"_s) {
        const QJsonObject figures = runBareLoop(buffer, int(number(u"sockets"_s, 1)), count,
                                                number(u"size"_s), settings.idleMs, startSimulator);
        for (auto figure = figures.begin(); figure != figures.end(); ++figure)
            result.insert(figure.key(), figure.value());
    } else if (receiver == u"command"_s) {
        const bool stock = number(u"buffer"_s) == Bench::StockRequest;
        // A flood's command listens past its end, and then prints what it placed.
        const QJsonObject figures = flood
            ? runCommandFlood(int(number(u"flood-seconds"_s)) + 2, stock, startSimulator)
            : runCommandTrial(count, stock, startSimulator);
        for (auto figure = figures.begin(); figure != figures.end(); ++figure)
            result.insert(figure.key(), figure.value());
    } else if (receiver == u"scanner"_s) {
        ScannerTrial scanner;
        scanner.showWindow();
        if (const QString error = startSimulator(); !error.isEmpty())
            return fail(result, error);
        settings.bufferBytes = int(number(u"buffer"_s));
        settings.sockets = int(number(u"sockets"_s));
        // A plain burst of answers ends once every row is placed.
        if (!parser.isSet(u"random"_s) && !flood && !clicks && !settings.refreshAtEnd
            && settings.closeAtMs == 0)
            settings.expectedRows = count;
        const QJsonObject figures = scanner.run(settings, simulator);
        for (auto figure = figures.begin(); figure != figures.end(); ++figure)
            result.insert(figure.key(), figure.value());
        if (settings.closeAtMs > 0 && !result.contains(u"error"_s)) {
            // As the program ends: the window goes, then the process. The parent measures.
            scanner.destroyWindow();
            result.insert(u"destroyedAtNs"_s, Bench::nowNs());
            simulator.stop();
            Bench::printResult(result);
            return 0;
        }
    } else {
        return fail(result, u"--receiver takes scanner, command or bare"_s);
    }
    if (result.contains(u"error"_s))
        return fail(result, result.value(u"error"_s).toString());

    // A flood still runs when a click ended the trial: what it sent is not known then.
    if (flood && clicks) {
        simulator.stop();
    } else {
        const Simulator::Figures sent = simulator.finish(120000);
        if (!sent.error.isEmpty())
            return fail(result, sent.error);
        result.insert(u"sent"_s, sent.answered);
        result.insert(u"sendRetries"_s, sent.retries);
        result.insert(u"lost"_s, sent.answered - result.value(u"placed"_s).toInteger());
        if (result.contains(u"throughAtNs"_s)) {
            const qint64 through = result.value(u"throughAtNs"_s).toInteger() - sent.lastSentNs;
            result.insert(u"throughMs"_s, double(through) / 1e6);
        }
    }
    // Only the receiver's socket takes datagrams in this network, so the namespace's count is
    // its count; the scanner also reports the count its endpoint read (endpointLost).
    result.insert(u"kernelDrops"_s, receiveBufferErrors() - dropsBefore);
    // The command's peak is its own process's, not this one's.
    if (!result.contains(u"peakKiB"_s))
        result.insert(u"peakKiB"_s, Bench::memoryKiB("VmHWM"));
    Bench::printResult(result);
    return 0;
}
