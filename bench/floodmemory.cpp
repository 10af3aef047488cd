// The flood benchmark's memory cases (floodmemory.h): each trial in a process of its own, the
// rise of its resident memory against the reader's bound.

#include "floodmemory.h"

#include "discovery/endpoint/datagramreader.h"
#include "harness.h"

using namespace Qt::StringLiterals;

namespace {

// 65,535, the largest length an IPv4 packet can state, less 20 bytes of IP header and 8 of UDP
// header. Both functions pass it as --size, but the case name and the goal texts spell the number
// out, so a change here has to be made there too.
constexpr int Largest = 65507;

} // namespace

// Takes each payload in turn: runs its trials, works out the rise of each, then writes one row and
// one goal. Medians describe the usual trial, but the goal is judged on the worst rise, so a
// single trial over the bound is enough to miss it.
void floodWhileStalled(Report &report, int trials)
{
    // Sets the length of both the flood and the stall, 20 for --flood-seconds and 20 * 1000 =
    // 20000 for --stall-ms, so that the two cannot drift apart. A shorter stall would let the
    // window's thread run while the flood goes on, which is what floodWhileRunning measures.
    constexpr int Seconds = 20;
    // The conversion to double comes before the division, so a limit that is no whole number of
    // MiB keeps its fraction: 1,572,864 bytes give 1.5, not 1.
    constexpr double HeldMiB = double(DatagramReader::HeldBytesLimit) / (1024 * 1024);
    constexpr double BoundMiB = double(DatagramReader::MemoryBound) / (1024 * 1024);
    report.addTable(
        u"A flood as fast as the simulator sends it, for %1 s, while the window's thread is "
        u"held busy for as long (as a stopped X server holds it): the resident memory (VmRSS) "
        u"before the flood, the peak (VmHWM) until the stall's end and its rise over the memory "
        u"before, and the peak of the whole trial, which includes handling what was held; %2 "
        u"trials."_s.arg(Seconds)
            .arg(trials),
        {{u"case"_s, u"datagrams"_s},
         {u"sent"_s, u"sent (median)"_s},
         {u"raised"_s, u"raised (median)"_s},
         {u"kernelDrops"_s, u"dropped by system (median)"_s},
         {u"beforeMiB"_s, u"VmRSS before MiB"_s, 1},
         {u"stallPeakMiB"_s, u"peak in stall MiB"_s, 1},
         {u"riseMiB"_s, u"rise in stall, worst MiB"_s, 1},
         {u"peakMiB"_s, u"peak of trial MiB"_s, 1},
         {u"stopped"_s, u"stopped"_s}});
    // The second member holds the arguments that set a case apart; they follow the shared ones.
    // The name is the row's label and also what the goal below compares to pick its bound, so
    // renaming the empty case in one place only would judge it by MemoryBound.
    const QList<std::pair<QString, QStringList>> cases {
        {u"empty"_s, {u"--empty"_s}}, {u"65,507 bytes"_s, {u"--size"_s, QString::number(Largest)}}};
    for (const auto &[name, payload] : cases) {
        Bench::Trials results;
        for (int trial = 0; trial < trials; ++trial) {
            QJsonObject result = Bench::runTrial(
                Bench::trialProgram(),
                QStringList {u"--receiver"_s, u"scanner"_s, u"--buffer"_s,
                             QString::number(Bench::StockRequest), u"--count"_s, u"1000"_s,
                             u"--flood-seconds"_s, QString::number(Seconds), u"--stall-ms"_s,
                             QString::number(Seconds * 1000), u"--limit-s"_s, u"120"_s}
                    + payload);
            const double before = result.value(u"rssBeforeStallKiB"_s).toDouble();
            if (before > 0)
                result.insert(u"riseMiB"_s,
                              (result.value(u"peakAtStallEndKiB"_s).toDouble() - before) / 1024);
            // Has to follow the insertion of riseMiB, which the row and the goal look up in the
            // added results.
            results.add(result, report);
        }
        // The trial reports KiB, hence the divisions here; riseMiB was converted trial by trial.
        // It is a maximum beside medians, so the stall's peak less the memory before need not
        // equal the rise shown in the same row.
        report.addRow({{u"case"_s, name},
                       {u"sent"_s, results.median(u"sent"_s)},
                       {u"raised"_s, results.median(u"raised"_s)},
                       {u"kernelDrops"_s, results.median(u"kernelDrops"_s)},
                       {u"beforeMiB"_s, results.median(u"rssBeforeStallKiB"_s) / 1024},
                       {u"stallPeakMiB"_s, results.median(u"peakAtStallEndKiB"_s) / 1024},
                       {u"riseMiB"_s, results.maximum(u"riseMiB"_s)},
                       {u"peakMiB"_s, results.median(u"peakKiB"_s) / 1024},
                       {u"stopped"_s, results.stopped()}});
        // The largest datagrams are the reference: the reader stops once it holds the
        // limit, so its last read of up to 64 of them lies beyond it, and the slots they were
        // read into become resident too.
        if (name == u"empty"_s)
            report.addGoal(u"empty datagrams, window's thread held busy %1 s: the peak in the "
                           u"stall at most %2 MiB (what the reader may hold) over the memory "
                           u"before the flood (worst trial)"_s.arg(Seconds)
                               .arg(HeldMiB),
                           results.worst(u"riseMiB"_s), HeldMiB, u" MiB"_s);
        else
            report.addGoal(u"65,507-byte datagrams, window's thread held busy %1 s: the peak in "
                           u"the stall at most %2 MiB (the reader's whole bound, "
                           u"DatagramReader::MemoryBound) over the memory before the flood "
                           u"(worst trial)"_s.arg(Seconds)
                               .arg(BoundMiB, 0, 'f', 1),
                           results.worst(u"riseMiB"_s), BoundMiB, u" MiB"_s);
    }
}

// The issue of a flood that the window takes as fast as it can: the reader gets room at every
// release, its merge lags behind sockets that are never empty, and every block it frees passes
// through the C library's allocator, which keeps freed memory for reuse.
void floodWhileRunning(Report &report, int trials)
{
    constexpr int Seconds = 10;
    constexpr int Senders = 200;
    constexpr double MiB = 1024 * 1024;
    constexpr double HeldBoundMiB = double(DatagramReader::HeldBound) / MiB;
    constexpr double BoundMiB = double(DatagramReader::MemoryBound) / MiB;
    // Applies to the rise of the whole process, where freed blocks still count while the allocator
    // keeps them. What the reader itself counts as held gets no such allowance and is judged
    // against HeldBoundMiB.
    constexpr double ProcessBoundMiB = 2 * BoundMiB;
    report.addTable(
        u"A flood of datagrams of 65,507 x's (no device answers: no rows) from %1 senders, as "
        u"fast as the simulator sends them, for %2 s, while the window's thread runs, and into "
        u"vantrel-scan: the resident memory (VmRSS) at the request, the peak (VmHWM) from "
        u"there to the end and its rise; for the window also the most its reader held by its "
        u"own count (DatagramReader::heldPeak); %3 trials."_s.arg(Senders)
            .arg(Seconds)
            .arg(trials),
        {{u"receiver"_s, u"receiver"_s},
         {u"buffer"_s, u"buffer"_s},
         {u"sent"_s, u"sent (median)"_s},
         {u"kernelDrops"_s, u"dropped by system (median)"_s},
         {u"beforeMiB"_s, u"VmRSS at request MiB"_s, 1},
         {u"peakMiB"_s, u"peak MiB"_s, 1},
         {u"riseMiB"_s, u"rise, worst MiB"_s, 1},
         {u"heldMiB"_s, u"reader held, worst MiB"_s, 2},
         {u"stopped"_s, u"stopped"_s}});
    // The first of each pair is the value --receiver takes, the second the name shown in rows and
    // goals. With two buffers each, this makes four rows and six goals: two goals for each window
    // row, one for each vantrel-scan row.
    for (const auto &[receiver, name] :
         {std::pair {u"scanner"_s, u"window"_s}, std::pair {u"command"_s, u"vantrel-scan"_s}}) {
        // A request of 0 names no size, so the 4 MiB in the label is not set here and has to
        // follow the receiver's own default.
        for (const auto &[buffer, request] :
             {std::pair {u"stock"_s, Bench::StockRequest}, std::pair {u"4 MiB"_s, 0}}) {
            Bench::Trials results;
            for (int trial = 0; trial < trials; ++trial) {
                // --peak-from-request goes with rssAtRequestKiB below: the peak and the figure it
                // is compared with start at the same moment, so memory used while starting up does
                // not pass for a rise.
                QJsonObject result = Bench::runTrial(
                    Bench::trialProgram(),
                    {u"--receiver"_s, receiver, u"--buffer"_s, QString::number(request),
                     u"--count"_s, QString::number(Senders), u"--size"_s, QString::number(Largest),
                     u"--filler"_s, u"--flood-seconds"_s, QString::number(Seconds),
                     u"--answer-delay-ms"_s, u"300"_s, u"--peak-from-request"_s, u"--limit-s"_s,
                     u"120"_s});
                // As in the stalled case, a result without the starting figure gets no rise. The
                // peak here runs to the trial's end, not to the end of a stall.
                const double before = result.value(u"rssAtRequestKiB"_s).toDouble();
                if (before > 0)
                    result.insert(u"riseMiB"_s,
                                  (result.value(u"peakKiB"_s).toDouble() - before) / 1024);
                // Added only where the trial reported it; a missing count turned into 0 would look
                // like a reader that held nothing. 2,560 KiB become 2.5 MiB.
                if (result.contains(u"heldPeakKiB"_s))
                    result.insert(u"heldMiB"_s, result.value(u"heldPeakKiB"_s).toDouble() / 1024);
                results.add(result, report);
            }
            QJsonObject row {{u"receiver"_s, name},
                             {u"buffer"_s, buffer},
                             {u"sent"_s, results.median(u"sent"_s)},
                             {u"kernelDrops"_s, results.median(u"kernelDrops"_s)},
                             {u"beforeMiB"_s, results.median(u"rssAtRequestKiB"_s) / 1024},
                             {u"peakMiB"_s, results.median(u"peakKiB"_s) / 1024},
                             {u"riseMiB"_s, results.maximum(u"riseMiB"_s)},
                             {u"stopped"_s, results.stopped()}};
            // Rows for vantrel-scan get neither this column nor this goal. The value has to be in
            // the row before addRow() is given it.
            if (receiver == u"scanner"_s) {
                row.insert(u"heldMiB"_s, results.maximum(u"heldMiB"_s));
                report.addGoal(u"%1 buffer, 65,507-byte flood, window's thread running: what its "
                               u"reader held at most %2 MiB (DatagramReader::HeldBound; worst "
                               u"trial)"_s.arg(buffer)
                                   .arg(HeldBoundMiB, 0, 'f', 1),
                               results.worst(u"heldMiB"_s), HeldBoundMiB, u" MiB"_s, 2);
            }
            report.addRow(row);
            report.addGoal(u"%1 buffer, 65,507-byte flood from %2 senders into %3 while it runs: "
                           u"the peak at most %4 MiB (twice DatagramReader::MemoryBound, for what "
                           u"the allocator keeps of freed blocks) over the memory at the request "
                           u"(worst trial)"_s.arg(buffer)
                               .arg(Senders)
                               .arg(name)
                               .arg(ProcessBoundMiB, 0, 'f', 1),
                           results.worst(u"riseMiB"_s), ProcessBoundMiB, u" MiB"_s);
        }
    }
}
