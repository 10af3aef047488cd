// vantrel-bench-watch: what a watch pays to remember devices when a host answers every scan
// with thousands of MAC addresses it has never used before. Scan after scan of fresh devices,
// each as --format json gives it, go through the watch's comparison: the devices it knows,
// its memory (resident and the heap in use) and the time of each comparison. Each case runs
// in a process of its own, so that one's memory is no other's: this program starts itself
// with --probe.

#include "cli/devicewatch.h"
#include "harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>

#include <malloc.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr int DevicesPerScan = 20'000;
constexpr int Scans = 30;
// As a watch that should notice a device gone for a long while: nothing is gone in the run.
constexpr int GoneAfter = 1000;

// Fresh random devices, with the fields of `vantrel-scan -f json`.
QList<WatchedDevice> freshDevices(QRandomGenerator &random, int count)
{
    QList<WatchedDevice> devices;
    devices.reserve(count);
    for (int row = 1; row <= count; ++row) {
        const quint64 bits = random.generate64();
        QString mac;
        for (int octet = 0; octet < 6; ++octet)
            mac += u"%1%2"_s.arg(octet == 0 ? QString() : u":"_s)
                       .arg((bits >> (8 * octet)) & 0xFF, 2, 16, QChar(u'0'));
        WatchedDevice device;
        device.row = row;
        device.ipAddress = u"10.89.%1.%2"_s.arg(row / 254).arg(1 + row % 254);
        device.serialNumber = u"%1"_s.arg(bits >> 40, 5, 16, QChar(u'0')).toUpper();
        device.macAddress = mac.toUpper();
        device.swVersion = u"1.0"_s;
        device.description = u"Simulated device %1"_s.arg(bits % 1'000'000);
        device.receivedMs = row / 10;
        device.adapter = u"eth0"_s;
        devices.append(device);
    }
    return devices;
}

qint64 heapInUseKiB()
{
    const struct mallinfo2 info = ::mallinfo2();
    return qint64((info.uordblks + info.hblkhd) / 1024);
}

// One case: the scans one after another. Prints the figures of each scan as arrays.
int probe(qsizetype bound)
{
    DeviceWatch watch = bound > 0 ? DeviceWatch(GoneAfter, bound) : DeviceWatch(GoneAfter);
    QRandomGenerator random(33);
    QJsonArray known, compareMs, residentKiB, heapKiB;
    for (int scan = 0; scan < Scans; ++scan) {
        const QList<WatchedDevice> devices = freshDevices(random, DevicesPerScan);
        QElapsedTimer timer;
        timer.start();
        const qsizetype events = watch.compare(devices).size();
        compareMs.append(double(timer.nsecsElapsed()) / 1e6);
        if (events != DevicesPerScan) {
            Bench::printResult(
                {{u"error"_s,
                  u"scan %1 told %2 events, not one a device"_s.arg(scan + 1).arg(events)}});
            return 1;
        }
        known.append(watch.knownCount());
        residentKiB.append(Bench::memoryKiB("VmRSS"));
        heapKiB.append(heapInUseKiB());
    }
    Bench::printResult({{u"known"_s, known},
                        {u"compareMs"_s, compareMs},
                        {u"residentKiB"_s, residentKiB},
                        {u"heapKiB"_s, heapKiB},
                        {u"peakKiB"_s, Bench::memoryKiB("VmHWM")}});
    return 0;
}

QList<double> numbers(const QJsonValue &array, qsizetype from = 0)
{
    QList<double> values;
    const QJsonArray all = array.toArray();
    for (qsizetype i = from; i < all.size(); ++i)
        values.append(all.at(i).toDouble());
    return values;
}

// KiB a scan by which `values` grew over the second half of the run.
double growthPerScan(const QList<double> &values)
{
    if (values.size() < 2)
        return 0;
    const qsizetype half = values.size() / 2;
    return (values.last() - values.at(half - 1)) / double(values.size() - half);
}

} // namespace

int main(int argc, char *argv[])
{
    // A probe: --probe BOUND (0: the watch's own), read before any Qt object exists.
    if (argc == 3 && qstrcmp(argv[1], "--probe") == 0)
        return probe(QByteArray(argv[2]).toLongLong());

    QCoreApplication app(argc, argv);
    const Bench::Benchmark benchmark {
        u"watch"_s, u"Watch: devices remembered under a flood of new ones"_s, 3, false};
    return Bench::run(app, benchmark, [](Report &report, int trials) {
        report.setInfo(u"devicesPerScan"_s, DevicesPerScan);
        report.setInfo(u"scans"_s, Scans);
        report.setInfo(u"maxKnownDevices"_s, qint64(DeviceWatch::MaxKnownDevices));
        report.addTable(
            u"%1 scans of %2 devices never seen before, each as -f json gives it, through "
            u"DeviceWatch::compare (--gone-after %3): the devices known after the last scan, "
            u"the time of a comparison once the known devices are at the bound (scans 5 on; "
            u"median and worst), the heap in use and the resident memory after the last scan, "
            u"their growth a scan over the second half of the run, and the peak resident "
            u"memory; medians of %4 trials, each case in a process of its own."_s.arg(Scans)
                .arg(DevicesPerScan)
                .arg(GoneAfter)
                .arg(trials),
            {{u"case"_s, u"case"_s},
             {u"known"_s, u"known"_s},
             {u"compareMs"_s, u"compare ms"_s, 1},
             {u"compareMaxMs"_s, u"max ms"_s, 1},
             {u"heapKiB"_s, u"heap KiB"_s},
             {u"heapGrowthKiB"_s, u"heap +KiB/scan"_s},
             {u"residentKiB"_s, u"RSS KiB"_s},
             {u"residentGrowthKiB"_s, u"RSS +KiB/scan"_s},
             {u"peakKiB"_s, u"peak KiB"_s}});
        const QList<std::pair<qsizetype, QString>> cases {
            {0, u"the watch's bound (%1)"_s.arg(DeviceWatch::MaxKnownDevices)},
            {std::numeric_limits<qsizetype>::max(), u"no bound, for comparison"_s}};
        for (const auto &[bound, name] : cases) {
            Bench::Trials results;
            for (int trial = 0; trial < trials; ++trial)
                results.add(Bench::runTrial(QCoreApplication::applicationFilePath(),
                                            {u"--probe"_s, QString::number(bound)}, 600),
                            report);
            QList<double> known, compareMs, compareMaxMs, heap, heapGrowth, resident,
                residentGrowth, peak;
            for (const QJsonObject &result : results.results()) {
                // From the fifth scan on, 80,000 devices have come: the bound holds.
                const QList<double> times = numbers(result.value(u"compareMs"_s), 4);
                known.append(numbers(result.value(u"known"_s)).value(Scans - 1));
                compareMs.append(Bench::median(times));
                compareMaxMs.append(Bench::maximum(times));
                const QList<double> heapKiB = numbers(result.value(u"heapKiB"_s));
                const QList<double> residentKiB = numbers(result.value(u"residentKiB"_s));
                heap.append(heapKiB.value(Scans - 1));
                heapGrowth.append(growthPerScan(heapKiB));
                resident.append(residentKiB.value(Scans - 1));
                residentGrowth.append(growthPerScan(residentKiB));
                peak.append(result.value(u"peakKiB"_s).toDouble());
            }
            report.addRow({{u"case"_s, name},
                           {u"known"_s, Bench::median(known)},
                           {u"compareMs"_s, Bench::median(compareMs)},
                           {u"compareMaxMs"_s, Bench::maximum(compareMaxMs)},
                           {u"heapKiB"_s, Bench::median(heap)},
                           {u"heapGrowthKiB"_s, Bench::median(heapGrowth)},
                           {u"residentKiB"_s, Bench::median(resident)},
                           {u"residentGrowthKiB"_s, Bench::median(residentGrowth)},
                           {u"peakKiB"_s, Bench::median(peak)}});
            if (bound != 0)
                continue;
            report.addGoal(u"devices known after %1 scans at most %2"_s.arg(Scans).arg(
                               DeviceWatch::MaxKnownDevices),
                           Bench::maximum(known), double(DeviceWatch::MaxKnownDevices), {}, 0);
            // The heap levels off: what is left of its growth is the allocator's, not the
            // devices' (one device kept costs over a KiB).
            report.addGoal(u"heap growth a scan over the second half at most 256 KiB"_s,
                           Bench::maximum(heapGrowth), 256, u" KiB"_s, 0);
            report.addGoal(u"a comparison of %1 devices at the bound within 200 ms (worst)"_s.arg(
                               DevicesPerScan),
                           Bench::maximum(compareMaxMs), 200, u" ms"_s, 1);
        }
        report.addNote(u"No bound: the same watch, but remembering every device until it "
                       u"misses --gone-after scans in a row, as watches did before they had "
                       u"one."_s);
    });
}
