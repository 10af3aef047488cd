// vantrel-bench-table: the device table's own costs: emptying it for a rescan, placing devices
// one after another, and placing one into a full table whose free row is the last. Measured on
// the model alone, with a plain QTableView attached, and with the scanner's own grid, both
// shown offscreen. Writes the figures as JSON to --output.

#include "benchfigures.h"
#include "benchoptions.h"
#include "benchreport.h"
#include "cellgrid.h"
#include "devicetable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTest>
#include <QTextStream>

#include <array>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using BenchFigures::atMost;
using BenchFigures::maximum;
using BenchFigures::median;

namespace {

constexpr int Rows = DeviceTable::MaxDataRows;
constexpr int BlockSize = 1024;

struct Placement
{
    DeviceRecord record;
    QString sender;
};

// The same answers the simulator's burst sends, already cut into fields.
std::vector<Placement> placements()
{
    std::vector<Placement> result;
    result.reserve(Rows);
    for (int i = 1; i <= Rows; ++i) {
        const QString mac = u"02:56:54:%1:%2:%3"_s.arg((i >> 16) & 0xFF, 2, 16, QChar(u'0'))
                                .arg((i >> 8) & 0xFF, 2, 16, QChar(u'0'))
                                .arg(i & 0xFF, 2, 16, QChar(u'0'))
                                .toUpper();
        result.push_back(
            Placement {DeviceRecord {mac, u"1.0"_s, u"%1"_s.arg(i, 5, 16, QChar(u'0')).toUpper(),
                                     u"Simulated device %1"_s.arg(i)},
                       u"10.89.%1.%2"_s.arg(i / 254).arg(1 + i % 254)});
    }
    return result;
}

enum class Attached { Nothing, TableView, ScannerGrid };

QString attachedName(Attached attached)
{
    switch (attached) {
    case Attached::Nothing:
        return u"model alone"_s;
    case Attached::TableView:
        return u"model + QTableView"_s;
    case Attached::ScannerGrid:
        return u"model + scanner's grid"_s;
    }
    return {};
}

// A table with its view, shown as the window shows it.
struct Setup
{
    std::unique_ptr<DeviceTable> table = std::make_unique<DeviceTable>();
    std::unique_ptr<QTableView> view;

    explicit Setup(Attached attached)
    {
        table->SetHeader();
        if (attached == Attached::TableView)
            view = std::make_unique<QTableView>();
        else if (attached == Attached::ScannerGrid)
            view = std::make_unique<CellGrid>(QApplication::font());
        if (!view)
            return;
        view->setModel(table.get());
        view->resize(721, 529);
        if (auto *grid = qobject_cast<CellGrid *>(view.get()))
            grid->FitColumnsToHeader();
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qWarning("The view was never exposed; its figures do not count painting.");
    }

    // Lets the view catch up, untimed.
    void settle() const
    {
        if (view)
            QTest::qWait(20);
    }

    void fill(const std::vector<Placement> &devices, int count) const
    {
        for (int i = 0; i < count; ++i)
            table->PlaceDevice(devices[size_t(i)].record, devices[size_t(i)].sender);
    }
};

struct PlacementFigures
{
    double averageUs = 0;
    double worstBlockUs = 0;
    double lastBlockUs = 0; // the placements into an almost full table
};

PlacementFigures timePlacements(Attached attached, const std::vector<Placement> &devices)
{
    Setup setup(attached);
    QElapsedTimer timer;
    std::vector<qint64> blockEnds;
    timer.start();
    for (int i = 0; i < Rows; ++i) {
        setup.table->PlaceDevice(devices[size_t(i)].record, devices[size_t(i)].sender);
        if ((i + 1) % BlockSize == 0 || i + 1 == Rows)
            blockEnds.push_back(timer.nsecsElapsed());
    }
    const qint64 total = timer.nsecsElapsed();
    PlacementFigures figures;
    figures.averageUs = double(total) / Rows / 1000;
    figures.lastBlockUs = double(total - blockEnds[blockEnds.size() - 2])
        / (Rows - BlockSize * int(blockEnds.size() - 1)) / 1000;
    qint64 blockStart = 0;
    for (size_t b = 0; b < blockEnds.size(); ++b) {
        const int placed = std::min(BlockSize, Rows - int(b) * BlockSize);
        figures.worstBlockUs
            = std::max(figures.worstBlockUs, double(blockEnds[b] - blockStart) / placed / 1000);
        blockStart = blockEnds[b];
    }
    setup.settle();
    return figures;
}

QList<double> timeRescans(Attached attached, const std::vector<Placement> &devices, int repeats)
{
    Setup setup(attached);
    QList<double> milliseconds;
    for (int run = 0; run < repeats; ++run) {
        setup.fill(devices, Rows); // after a rescan the rows are there, emptied
        setup.settle();
        QElapsedTimer timer;
        timer.start();
        setup.table->EmptyForRescan();
        milliseconds.append(double(timer.nsecsElapsed()) / 1e6);
        setup.settle();
    }
    return milliseconds;
}

QList<double> timeLastRowPlacements(Attached attached, const std::vector<Placement> &devices,
                                    int repeats)
{
    Setup setup(attached);
    setup.fill(devices, Rows);
    QList<double> microseconds;
    for (int run = 0; run < repeats; ++run) {
        setup.table->EmptyForRescan();
        setup.fill(devices, Rows - 1); // every row filled but the last
        setup.settle();
        const Placement &last = devices.back();
        QElapsedTimer timer;
        timer.start();
        setup.table->PlaceDevice(last.record, last.sender);
        microseconds.append(double(timer.nsecsElapsed()) / 1e3);
        if (setup.table->CellText(Rows, DeviceTable::Number) != QString::number(Rows))
            qFatal("the last placement did not land in row %d", Rows);
        setup.settle();
    }
    return microseconds;
}

QList<double> timeRepaints(Attached attached, const std::vector<Placement> &devices, int repeats)
{
    Setup setup(attached);
    QList<double> milliseconds;
    if (!setup.view)
        return milliseconds;
    setup.fill(devices, Rows);
    setup.settle();
    for (int run = 0; run < repeats; ++run) {
        QElapsedTimer timer;
        timer.start();
        setup.view->viewport()->repaint();
        milliseconds.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return milliseconds;
}

QString copied(const QString &text)
{
    return QString(text.constData(), text.size()); // a text of its own, as a placement makes
}

// The same texts stored as plain rows: what any table pays to keep them.
double plainRowsUs(const std::vector<Placement> &devices)
{
    QElapsedTimer timer;
    timer.start();
    QList<std::array<QString, DeviceTable::ColumnCount>> rows;
    for (int i = 0; i < Rows; ++i) {
        const Placement &p = devices[size_t(i)];
        rows.append({QString::number(i + 1), p.sender, p.record.serialNumber, p.record.macAddress,
                     p.record.swVersion, p.record.description});
    }
    return double(timer.nsecsElapsed()) / Rows / 1000;
}

double plainResetMs(const std::vector<Placement> &devices)
{
    QList<std::array<QString, DeviceTable::ColumnCount>> rows(Rows);
    for (int i = 0; i < Rows; ++i) {
        const Placement &p = devices[size_t(i)];
        rows[i] = {QString::number(i + 1),        copied(p.sender),
                   copied(p.record.serialNumber), copied(p.record.macAddress),
                   copied(p.record.swVersion),    copied(p.record.description)};
    }
    QElapsedTimer timer;
    timer.start();
    rows.clear();
    rows.resize(Rows);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const BenchOptions options = ParseBenchOptions(app, u"Table: the device table's costs."_s,
                                                   u"table.json"_s, 9, u"Runs of each timing."_s);
    const int repeats = options.repeats;

    const std::vector<Placement> devices = placements();
    BenchReport report(u"table"_s, u"Table: rescan and placements"_s);
    report.setInfo(u"rows"_s, Rows);
    report.setInfo(u"repeats"_s, repeats);
    report.addTable(
        u"Placements: %1 PlaceDevice calls into an empty table, one after another (average, "
        u"the worst average of a block of %2, and that of the last block; median of %3 runs after "
        u"an untimed one). Rescan: EmptyForRescan "
        u"on %1 filled rows. Last row: one PlaceDevice into %1 rows whose free row is the last. "
        u"Repaint: one repaint of the view's viewport with the table full."_s.arg(Rows)
            .arg(BlockSize)
            .arg(std::min(repeats, 3)),
        {{u"setup"_s, u"setup"_s},
         {u"placeUs"_s, u"place avg us"_s, 3},
         {u"placeWorstBlockUs"_s, u"place worst block us"_s, 3},
         {u"placeLastBlockUs"_s, u"place last block us"_s, 3},
         {u"rescanMedianMs"_s, u"rescan median ms"_s, 3},
         {u"rescanMaxMs"_s, u"rescan max ms"_s, 3},
         {u"lastRowMedianUs"_s, u"last row median us"_s, 3},
         {u"lastRowMaxUs"_s, u"last row max us"_s, 3},
         {u"repaintMedianMs"_s, u"repaint median ms"_s, 2}});

    // The baseline first and again at the end, since this machine's speed drifts.
    const double baselineRowsUs = plainRowsUs(devices);
    const double baselineResetMs = plainResetMs(devices);

    for (const Attached attached :
         {Attached::Nothing, Attached::TableView, Attached::ScannerGrid}) {
        QList<double> averages;
        QList<double> worstBlocks;
        QList<double> lastBlocks;
        timePlacements(attached, devices); // warms the allocator and the caches, untimed
        for (int run = 0; run < std::min(repeats, 3); ++run) {
            const PlacementFigures figures = timePlacements(attached, devices);
            averages.append(figures.averageUs);
            worstBlocks.append(figures.worstBlockUs);
            lastBlocks.append(figures.lastBlockUs);
        }
        const QList<double> rescans = timeRescans(attached, devices, repeats);
        const QList<double> lastRows = timeLastRowPlacements(attached, devices, repeats);
        const QList<double> repaints = timeRepaints(attached, devices, repeats);
        const QString name = attachedName(attached);
        QJsonObject row {{u"setup"_s, name},
                         {u"placeUs"_s, median(averages)},
                         {u"placeWorstBlockUs"_s, median(worstBlocks)},
                         {u"placeLastBlockUs"_s, median(lastBlocks)},
                         {u"rescanMedianMs"_s, median(rescans)},
                         {u"rescanMaxMs"_s, maximum(rescans)},
                         {u"lastRowMedianUs"_s, median(lastRows)},
                         {u"lastRowMaxUs"_s, maximum(lastRows)}};
        if (!repaints.isEmpty())
            row.insert(u"repaintMedianMs"_s, median(repaints));
        report.addRow(row);

        report.addGoal(name + u": EmptyForRescan at most 5 ms (median)"_s,
                       atMost(median(rescans), 5, u" ms"_s, 3));
        report.addGoal(name
                           + u": placements at most 2 us on average at any table size "
                             u"(worst block of %1)"_s.arg(BlockSize),
                       atMost(median(worstBlocks), 2, u" us"_s, 3));
        report.addGoal(name + u": placement into the last free row at most 2 us (median)"_s,
                       atMost(median(lastRows), 2, u" us"_s, 3));
    }

    const double baselineRowsEndUs = plainRowsUs(devices);
    const double baselineResetEndMs = plainResetMs(devices);
    report.addRow({{u"setup"_s, u"baseline: plain rows, start"_s},
                   {u"placeUs"_s, baselineRowsUs},
                   {u"rescanMedianMs"_s, baselineResetMs}});
    report.addRow({{u"setup"_s, u"baseline: plain rows, end"_s},
                   {u"placeUs"_s, baselineRowsEndUs},
                   {u"rescanMedianMs"_s, baselineResetEndMs}});
    report.addNote(
        u"Baseline: the same six texts appended to a plain list of rows (no masks, "
        u"no model signals), and a plain list of %1 rows emptied and refilled with "
        u"empty rows; measured before and after, to show the machine's drift."_s.arg(Rows));

    report.print();
    if (const QString error = report.write(options.output); !error.isEmpty()) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    return report.exitCode();
}
