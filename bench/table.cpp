// vantrel-bench-table: the device table's own costs: placing devices one after another,
// emptying it for a rescan, placing one into a full table whose free row is the last, and a
// repaint of the full table. Measured on the model alone, with a plain QTableView attached,
// and with the scanner's own grid, both shown offscreen, that grid also as the window has it,
// through the view that sorts. Then a search of the full table with the find field's search,
// and a sort of it by each column.

#include "harness.h"
#include "table/devicetable.h"
#include "window/cellgrid.h"
#include "window/cellsearch.h"
#include "window/devicesortmodel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTest>

#include <array>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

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

const std::vector<Placement> &devices()
{
    static const std::vector<Placement> all = placements();
    return all;
}

enum class Attached { Nothing, TableView, ScannerGrid, SortingScannerGrid };

// A table with its view, shown as the window shows it.
struct Setup
{
    std::unique_ptr<DeviceTable> table = std::make_unique<DeviceTable>();
    std::unique_ptr<DeviceSortModel> sorting;
    std::unique_ptr<QTableView> view;

    explicit Setup(Attached attached)
    {
        table->SetHeader();
        if (attached == Attached::TableView)
            view = std::make_unique<QTableView>();
        else if (attached == Attached::ScannerGrid || attached == Attached::SortingScannerGrid)
            view = std::make_unique<CellGrid>(QApplication::font());
        if (!view)
            return;
        if (attached == Attached::SortingScannerGrid) {
            sorting = std::make_unique<DeviceSortModel>();
            sorting->setSourceModel(table.get());
            view->setModel(sorting.get());
        } else {
            view->setModel(table.get());
        }
        view->resize(721, 529);
        if (auto *grid = qobject_cast<CellGrid *>(view.get()))
            grid->fitColumnsToHeader();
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

    void fill(int count) const
    {
        for (int i = 0; i < count; ++i)
            table->PlaceDevice(devices()[size_t(i)].record, devices()[size_t(i)].sender);
    }
};

// The time of `work` in `unit` nanoseconds, `trials` times, each after an untimed `prepare`.
template<typename Prepare, typename Work>
QList<double> timed(int trials, double unit, Prepare prepare, Work work)
{
    QList<double> times;
    for (int trial = 0; trial < trials; ++trial) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.append(double(timer.nsecsElapsed()) / unit);
    }
    return times;
}

// Every row placed into an empty table: the average, the worst block's and the last block's
// average, in microseconds.
std::array<double, 3> timePlacements(Attached attached)
{
    Setup setup(attached);
    QElapsedTimer timer;
    QList<double> blocks;
    timer.start();
    for (int from = 0; from < Rows; from += BlockSize) {
        const qint64 start = timer.nsecsElapsed();
        const int to = std::min(Rows, from + BlockSize);
        for (int i = from; i < to; ++i)
            setup.table->PlaceDevice(devices()[size_t(i)].record, devices()[size_t(i)].sender);
        blocks.append(double(timer.nsecsElapsed() - start) / (to - from) / 1000);
    }
    const double average = double(timer.nsecsElapsed()) / Rows / 1000;
    setup.settle();
    return {average, Bench::maximum(blocks), blocks.last()};
}

struct Figures
{
    QList<double> averageUs, worstBlockUs, lastBlockUs, rescanMs, lastRowUs, repaintMs;
};

Figures measure(Attached attached, int trials)
{
    Figures figures;
    timePlacements(attached); // warms the allocator and the caches, untimed
    for (int trial = 0; trial < std::min(trials, 3); ++trial) {
        const auto [average, worst, last] = timePlacements(attached);
        figures.averageUs.append(average);
        figures.worstBlockUs.append(worst);
        figures.lastBlockUs.append(last);
    }
    // After a rescan the rows are there, emptied.
    Setup setup(attached);
    figures.rescanMs = timed(
        trials, 1e6,
        [&] {
            setup.fill(Rows);
            setup.settle();
        },
        [&] { setup.table->EmptyForRescan(); });
    const Placement &last = devices().back();
    figures.lastRowUs = timed(
        trials, 1e3,
        [&] {
            setup.table->EmptyForRescan();
            setup.fill(Rows - 1); // every row filled but the last
            setup.settle();
        },
        [&] { setup.table->PlaceDevice(last.record, last.sender); });
    if (setup.table->cellText(Rows, DeviceTable::Number) != QString::number(Rows))
        qFatal("the last placement did not land in row %d", Rows);
    // The table is full now.
    if (setup.view) {
        setup.settle();
        figures.repaintMs = timed(
            trials, 1e6, [] {}, [&] { setup.view->viewport()->repaint(); });
    }
    return figures;
}

// A full table as the window shows it: a search for a text that only the last cell holds, for
// one that no cell holds (both look at every cell), and a sort by each column, in ms.
struct SearchFigures
{
    QList<double> lastCellMs, noMatchMs, sortMs;
};

SearchFigures measureSearch(int trials)
{
    Setup setup(Attached::SortingScannerGrid);
    setup.fill(Rows);
    setup.settle();
    // What the find field looks at: the grid's shown texts.
    const auto *grid = static_cast<CellGrid *>(setup.view.get());
    const ShownText shown = [grid](int row, int column) { return grid->shownText(row, column); };
    const auto find = [&](const QString &needle) {
        return FindCell(Rows, DeviceTable::ColumnCount, shown, 0, 0, needle,
                        SearchDirection::Forward, true);
    };
    const QString last = devices().back().record.description;
    SearchFigures figures;
    figures.lastCellMs = timed(
        trials, 1e6, [] {},
        [&] {
            const FoundCell found = find(last.toUpper());
            if (found.row != Rows - 1 || found.column != DeviceTable::Description)
                qFatal("the search found row %d, column %d", found.row, found.column);
        });
    figures.noMatchMs = timed(
        trials, 1e6, [] {},
        [&] {
            if (find(u"no such text"_s).found())
                qFatal("the search found a text that no cell holds");
        });
    for (int column = DeviceTable::IpAddress; column < DeviceTable::ColumnCount; ++column) {
        figures.sortMs += timed(
            std::max(1, trials / 3), 1e6, [&] { setup.sorting->sort(-1); },
            [&] { setup.sorting->sort(column); });
    }
    return figures;
}

// The same texts stored as plain rows, and such rows emptied: what any table pays to keep
// them.
QJsonObject baseline(const QString &name)
{
    using PlainRow = std::array<QString, DeviceTable::ColumnCount>;
    const auto own = [](const QString &text) { return QString(text.constData(), text.size()); };
    QList<PlainRow> rows;
    const QList<double> appendUs = timed(
        1, double(Rows) * 1000, [] {},
        [&] {
            for (int i = 0; i < Rows; ++i) {
                const Placement &p = devices()[size_t(i)];
                rows.append({QString::number(i + 1), p.sender, p.record.serialNumber,
                             p.record.macAddress, p.record.swVersion, p.record.description});
            }
        });
    const QList<double> resetMs = timed(
        1, 1e6,
        [&] {
            // Texts of their own, as placements make.
            rows = QList<PlainRow>(Rows);
            for (int i = 0; i < Rows; ++i) {
                const Placement &p = devices()[size_t(i)];
                rows[i] = {QString::number(i + 1),     own(p.sender),
                           own(p.record.serialNumber), own(p.record.macAddress),
                           own(p.record.swVersion),    own(p.record.description)};
            }
        },
        [&] {
            rows.clear();
            rows.resize(Rows);
        });
    return {{u"setup"_s, name}, {u"placeUs"_s, appendUs[0]}, {u"rescanMedianMs"_s, resetMs[0]}};
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Bench::Benchmark benchmark {u"table"_s, u"Table: rescan and placements"_s, 9, false};
    return Bench::run(app, benchmark, [](Report &report, int trials) {
        report.setInfo(u"rows"_s, Rows);
        report.addTable(
            u"Placements: %1 PlaceDevice calls into an empty table, one after another "
            u"(average, the worst average of a block of %2, and that of the last block; median "
            u"of %3 trials after an untimed one). Rescan: EmptyForRescan on %1 filled rows. "
            u"Last row: one PlaceDevice into %1 rows whose free row is the last. Repaint: one "
            u"repaint of the view's viewport with the table full."_s.arg(Rows)
                .arg(BlockSize)
                .arg(std::min(trials, 3)),
            {{u"setup"_s, u"setup"_s},
             {u"placeUs"_s, u"place avg us"_s, 3},
             {u"placeWorstBlockUs"_s, u"place worst block us"_s, 3},
             {u"placeLastBlockUs"_s, u"place last block us"_s, 3},
             {u"rescanMedianMs"_s, u"rescan median ms"_s, 3},
             {u"rescanMaxMs"_s, u"rescan max ms"_s, 3},
             {u"lastRowMedianUs"_s, u"last row median us"_s, 3},
             {u"lastRowMaxUs"_s, u"last row max us"_s, 3},
             {u"repaintMedianMs"_s, u"repaint median ms"_s, 2},
             {u"findMedianMs"_s, u"find median ms"_s, 2},
             {u"findMaxMs"_s, u"find max ms"_s, 2},
             {u"sortMedianMs"_s, u"sort median ms"_s, 2},
             {u"sortMaxMs"_s, u"sort max ms"_s, 2}});

        devices(); // built once, untimed
        // The baseline first and again at the end, since this machine's speed drifts.
        const QJsonObject baselineStart = baseline(u"baseline: plain rows, start"_s);
        const QList<std::pair<Attached, QString>> setups {
            {Attached::Nothing, u"model alone"_s},
            {Attached::TableView, u"model + QTableView"_s},
            {Attached::ScannerGrid, u"model + scanner's grid"_s},
            {Attached::SortingScannerGrid, u"model + sorting view + scanner's grid"_s}};
        for (const auto &[attached, name] : setups) {
            const Figures f = measure(attached, trials);
            QJsonObject row {{u"setup"_s, name},
                             {u"placeUs"_s, Bench::median(f.averageUs)},
                             {u"placeWorstBlockUs"_s, Bench::median(f.worstBlockUs)},
                             {u"placeLastBlockUs"_s, Bench::median(f.lastBlockUs)},
                             {u"rescanMedianMs"_s, Bench::median(f.rescanMs)},
                             {u"rescanMaxMs"_s, Bench::maximum(f.rescanMs)},
                             {u"lastRowMedianUs"_s, Bench::median(f.lastRowUs)},
                             {u"lastRowMaxUs"_s, Bench::maximum(f.lastRowUs)}};
            if (!f.repaintMs.isEmpty())
                row.insert(u"repaintMedianMs"_s, Bench::median(f.repaintMs));
            report.addRow(row);
            report.addGoal(name + u": EmptyForRescan at most 5 ms (median)"_s,
                           Bench::median(f.rescanMs), 5, u" ms"_s, 3);
            report.addGoal(name
                               + u": placements at most 2 us on average at any table size "
                                 u"(worst block of %1)"_s.arg(BlockSize),
                           Bench::median(f.worstBlockUs), 2, u" us"_s, 3);
            report.addGoal(name + u": placement into the last free row at most 2 us (median)"_s,
                           Bench::median(f.lastRowUs), 2, u" us"_s, 3);
        }
        const SearchFigures search = measureSearch(trials);
        report.addRow({{u"setup"_s, u"find in %1 full rows: the last cell holds it"_s.arg(Rows)},
                       {u"findMedianMs"_s, Bench::median(search.lastCellMs)},
                       {u"findMaxMs"_s, Bench::maximum(search.lastCellMs)}});
        report.addRow({{u"setup"_s, u"find in %1 full rows: no cell holds it"_s.arg(Rows)},
                       {u"findMedianMs"_s, Bench::median(search.noMatchMs)},
                       {u"findMaxMs"_s, Bench::maximum(search.noMatchMs)}});
        report.addRow({{u"setup"_s, u"sort %1 full rows by a column (each column)"_s.arg(Rows)},
                       {u"sortMedianMs"_s, Bench::median(search.sortMs)},
                       {u"sortMaxMs"_s, Bench::maximum(search.sortMs)}});
        report.addGoal(
            u"find in %1 rows answers within 50 ms (worst trial)"_s.arg(Rows),
            std::max(Bench::maximum(search.lastCellMs), Bench::maximum(search.noMatchMs)), 50,
            u" ms"_s, 2);
        report.addRow(baselineStart);
        report.addRow(baseline(u"baseline: plain rows, end"_s));
        report.addNote(
            u"Baseline: the same six texts appended to a plain list of rows (no masks, no model "
            u"signals), and a plain list of %1 rows emptied and refilled with empty rows; "
            u"measured before and after, to show the machine's drift."_s.arg(Rows));
    });
}
