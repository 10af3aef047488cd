/*
 * Runs a DeviceTable through placements, rescans, overfilling and overlong values, and checks its
 * cells, caption, counts and model signals. The tests build a CheckedTable, which sets the header
 * first and attaches Qt's model tester, either at once or later. matchesRowByRowRules also drives
 * ReferenceTable, a plain list under the same rules, and compares the two. Two row numberings meet
 * here: cellText and valueLength count the header as row 0, while a model index starts at the
 * first data row, so index(0, c) and cellText(1, c) are the same cell.
 */
#include "table/devicetable.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

DeviceRecord device(const QString &mac, const QString &serial = u"123456789012"_s)
{
    // The record's order is MAC address, version, serial number, description, which is not the
    // order of the table's columns.
    return {mac, u"1.2.3\n"_s, serial, u"Test device"_s};
}

// The table with a model tester watching every change made to it.
struct CheckedTable
{
    enum Watch { WatchNow, WatchLater };
    explicit CheckedTable(Watch when = WatchNow)
    {
        table.SetHeader();
        if (when == WatchNow)
            watch();
    }
    void watch()
    {
        tester = std::make_unique<QAbstractItemModelTester>(
            &table, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // The tester keeps a pointer to the table. Members are destroyed in reverse order, so with the
    // table declared first the tester goes while its table still exists.
    DeviceTable table;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // The MAC addresses start from "mac 0" at each call, so two calls repeat them; the table gives
    // a repeated address a row of its own.
    void place(int count)
    {
        for (int i = 0; i < count; ++i)
            table.PlaceDevice(device(u"mac %1"_s.arg(i)), u"10.88.0.2"_s);
    }
};

// The table's rules done the slow way, a pass at a time, on a plain list of rows.
struct ReferenceTable
{
    // The placeholder keeps an index here equal to a row number of cellText, and size() - 1 equal
    // to the number of data rows.
    QList<QStringList> rows {QStringList(6)}; // row 0 stands for the header row

    void emptyForRescan()
    {
        // With the header alone there is no rows[1] to look at.
        if (rows.size() <= 1)
            return;
        // Column 3 is the MAC address, and an empty one marks a free row. Filled rows sit together
        // at the top because place() takes the lowest free one, so the loop may stop at the first
        // free row. With A and B filled and one row free, the rows go A B -, then B - -, then - -
        // -; their number stays 3.
        while (!rows[1][3].isEmpty()) {
            rows.append(QStringList(6));
            rows.removeAt(1);
        }
    }
    void place(const DeviceRecord &record, const QString &sender)
    {
        // This comes before any append, so an answer without a MAC address adds no row either.
        if (record.macAddress.isEmpty())
            return;
        if (rows.size() == 1)
            rows.append(QStringList(6));
        const qint16 n = qint16(rows.size() - 1);
        int freeRow = 0;
        for (int i = 1; i <= n; ++i) {
            if (rows[i][3].isEmpty()) {
                freeRow = i;
                break;
            }
        }
        if (freeRow == 0) {
            // At 32767 rows, the largest qint16, the answer is dropped. As the list grows only
            // below that, n can hold every count.
            if (n == 32767)
                return;
            rows.append(QStringList(6));
            freeRow = n + 1;
        }
        // The values go in as they came, while DeviceTable adds separators to some of them, such
        // as 12345 to 1-2345. The comparison needs values that DeviceTable leaves alone.
        rows[freeRow] = {QString::number(freeRow), sender,           record.serialNumber,
                         record.macAddress,        record.swVersion, record.description};
    }
};

} // namespace

class DeviceTableTest : public QObject
{
    Q_OBJECT

private slots:
    void header();
    void headerOnly();
    void firstPlacement();
    void placementFillsLowestFreeRow();
    void emptyMacChangesNothing();
    void rescan_data();
    void rescan();
    void rescanIsOneModelStep();
    void fullTable();
    void answersOverFullTable_data();
    void answersOverFullTable();
    void matchesRowByRowRules();
    void displayShowsOneLine();
    void longValuesAreCut_data();
    void longValuesAreCut();
};

void DeviceTableTest::header()
{
    CheckedTable t;
    const QStringList texts {u"#  "_s,
                             u"IP Address          "_s,
                             u"Serial Number          "_s,
                             u"MAC Address         "_s,
                             u" SW Version      "_s,
                             u"Description                "_s};
    const QList<int> widths {3, 20, 23, 20, 17, 27};
    QCOMPARE(t.table.columnCount(), 6);
    for (int column = 0; column < 6; ++column) {
        QCOMPARE(t.table.headerData(column, Qt::Horizontal).toString(), texts[column]);
        QCOMPARE(t.table.cellText(0, column).size(), widths[column]);
        const auto alignment = Qt::Alignment(
            t.table.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
        QVERIFY(alignment & Qt::AlignLeft);
    }
    QCOMPARE(t.table.rowCountWithHeader(), 1);
}

void DeviceTableTest::headerOnly()
{
    CheckedTable t;
    // Without data rows the caption has no leading space; with one row or more it has one.
    QCOMPARE(t.table.CountCaption(), u"0 device found"_s);
    QSignalSpy resets(&t.table, &QAbstractItemModel::modelReset);
    t.table.EmptyForRescan();
    QCOMPARE(t.table.rowCountWithHeader(), 1);
    QCOMPARE(resets.count(), 0);
}

void DeviceTableTest::firstPlacement()
{
    CheckedTable t;
    t.table.PlaceDevice({u"001122334455"_s, u"1020304"_s, u"12345"_s, u"A\ndevice"_s},
                        u"10.88.0.7"_s);
    QCOMPARE(t.table.rowCountWithHeader(), 2);
    // Digits are grouped from the right, the serial number's by four and the version's by three;
    // the twelve of the MAC address go in pairs, with an underscore after the fourth. The
    // description keeps its line feed, since cellText gives the held text.
    const QStringList expected {u"1"_s,         u"10.88.0.7"_s, u"1-2345"_s, u"00-11-22-33_44-55"_s,
                                u"1.020.304"_s, u"A\ndevice"_s};
    for (int column = 0; column < 6; ++column)
        QCOMPARE(t.table.cellText(1, column), expected[column]);
    QCOMPARE(t.table.CountCaption(), u" 1 device found"_s);

    // The same device answering again takes a row of its own.
    t.table.PlaceDevice({u"001122334455"_s, u"1"_s, u"2"_s, u"d"_s}, u"10.88.0.7"_s);
    QCOMPARE(t.table.rowCountWithHeader(), 3);
    QCOMPARE(t.table.cellText(2, DeviceTable::Number), u"2"_s);
    QCOMPARE(t.table.CountCaption(), u" 2 device found"_s);
}

void DeviceTableTest::placementFillsLowestFreeRow()
{
    CheckedTable t;
    t.place(3);
    t.table.EmptyForRescan();
    t.table.PlaceDevice(device(u"new"_s), u"10.88.0.3"_s);
    QCOMPARE(t.table.rowCountWithHeader(), 4);
    QCOMPARE(t.table.cellText(1, DeviceTable::Number), u"1"_s);
    QCOMPARE(t.table.cellText(1, DeviceTable::MacAddress), u"new"_s);
    QCOMPARE(t.table.cellText(2, DeviceTable::MacAddress), QString());
    // The caption counts data rows, free or not: one is filled here and three are reported.
    QCOMPARE(t.table.CountCaption(), u" 3 device found"_s);
}

void DeviceTableTest::emptyMacChangesNothing()
{
    CheckedTable t;
    t.table.PlaceDevice(device(QString()), u"10.88.0.2"_s);
    QCOMPARE(t.table.rowCountWithHeader(), 1);
    t.place(1);
    QSignalSpy changes(&t.table, &QAbstractItemModel::dataChanged);
    t.table.PlaceDevice(device(QString()), u"10.88.0.2"_s);
    QCOMPARE(t.table.rowCountWithHeader(), 2);
    QCOMPARE(changes.count(), 0);
}

void DeviceTableTest::rescan_data()
{
    QTest::addColumn<int>("filled");
    QTest::addColumn<int>("extraFreeRows");

    QTest::newRow("three filled") << 3 << 0;
    // Three are placed, freed by a rescan, then two placed again: rows 1 and 2 are filled, row 3
    // is free.
    QTest::newRow("two filled, one free") << 2 << 1;
    QTest::newRow("one filled") << 1 << 0;
    QTest::newRow("every row free") << 0 << 2;
}

void DeviceTableTest::rescan()
{
    QFETCH(int, filled);
    QFETCH(int, extraFreeRows);

    CheckedTable t;
    t.place(filled + extraFreeRows);
    if (extraFreeRows > 0) {
        // Free the last rows by a rescan and refill only the first ones.
        t.table.EmptyForRescan();
        t.place(filled);
    }
    const int rowsBefore = t.table.rowCountWithHeader();
    t.table.EmptyForRescan();
    QCOMPARE(t.table.rowCountWithHeader(), rowsBefore);
    for (int row = 1; row < t.table.rowCountWithHeader(); ++row) {
        for (int column = 0; column < 6; ++column)
            QVERIFY2(t.table.cellText(row, column).isEmpty(), qPrintable(u"row %1"_s.arg(row)));
    }
    QCOMPARE(t.table.CountCaption(), u" %1 device found"_s.arg(rowsBefore - 1));
}

void DeviceTableTest::rescanIsOneModelStep()
{
    CheckedTable t;
    t.place(100);
    QSignalSpy resets(&t.table, &QAbstractItemModel::modelReset);
    QSignalSpy removals(&t.table, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserts(&t.table, &QAbstractItemModel::rowsInserted);
    t.table.EmptyForRescan();
    // The sum leaves open which of the three signals announces the rescan, but allows just one.
    // Freeing 100 rows by single removals and insertions would give 200.
    QCOMPARE(resets.count() + removals.count() + inserts.count(), 1);
}

void DeviceTableTest::fullTable()
{
    // The tester checks the whole model at every change, so it watches from the last rows on.
    CheckedTable t(CheckedTable::WatchLater);
    t.place(DeviceTable::MaxDataRows - 2);
    t.watch();
    t.place(2);
    QCOMPARE(t.table.rowCountWithHeader(), DeviceTable::MaxDataRows + 1);
    QCOMPARE(t.table.cellText(DeviceTable::MaxDataRows, DeviceTable::Number), u"32767"_s);

    const QString lastMac = t.table.cellText(DeviceTable::MaxDataRows, DeviceTable::MacAddress);
    QSignalSpy changes(&t.table, &QAbstractItemModel::dataChanged);
    t.table.PlaceDevice(device(u"one too many"_s), u"10.88.0.9"_s);
    QCOMPARE(t.table.rowCountWithHeader(), DeviceTable::MaxDataRows + 1);
    QCOMPARE(t.table.cellText(DeviceTable::MaxDataRows, DeviceTable::MacAddress), lastMac);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(t.table.CountCaption(), u" 32767 device found"_s);

    t.table.EmptyForRescan();
    QCOMPARE(t.table.rowCountWithHeader(), DeviceTable::MaxDataRows + 1);
    t.place(1);
    QCOMPARE(t.table.cellText(1, DeviceTable::Number), u"1"_s);
}

void DeviceTableTest::answersOverFullTable_data()
{
    QTest::addColumn<int>("placed");
    QTest::addColumn<int>("withoutMac"); // answers without a MAC address among them, at the end
    QTest::addColumn<qint64>("over");

    // Qt Test requires the type of a value to match its column, hence qint64(0) where a plain 0
    // would be an int.
    QTest::newRow("a row free: none over") << DeviceTable::MaxDataRows - 1 << 0 << qint64(0);
    QTest::newRow("exactly full: none over") << DeviceTable::MaxDataRows << 0 << qint64(0);
    QTest::newRow("one over") << DeviceTable::MaxDataRows + 1 << 0 << qint64(1);
    QTest::newRow("40 over, and answers that are no device's not counted")
        << DeviceTable::MaxDataRows + 40 << 5 << qint64(40);
}

void DeviceTableTest::answersOverFullTable()
{
    // Device answers that find every row taken are counted, for the scan: a rescan starts
    // the count afresh, and the count is of answers, not of rows.
    QFETCH(int, placed);
    QFETCH(int, withoutMac);
    QFETCH(qint64, over);

    CheckedTable t(CheckedTable::WatchLater);
    t.place(placed);
    // These arrive when the table is full, so they would raise the count if the MAC address were
    // looked at after the search for a free row.
    for (int i = 0; i < withoutMac; ++i)
        t.table.PlaceDevice(device(QString()), u"10.88.0.9"_s);
    QCOMPARE(t.table.answersOverTable(), over);
    QCOMPARE(t.table.rowCountWithHeader(), qMin(placed, DeviceTable::MaxDataRows) + 1);

    t.table.EmptyForRescan();
    QCOMPARE(t.table.answersOverTable(), 0);
    t.place(placed);
    QCOMPARE(t.table.answersOverTable(), over);
}

void DeviceTableTest::matchesRowByRowRules()
{
    // Random runs of placements, empty MAC addresses and rescans give the same cells as
    // the rules applied one row at a time.
    QRandomGenerator random(20261218);
    CheckedTable t;
    ReferenceTable reference;
    for (int step = 0; step < 3000; ++step) {
        // The roll is 0 to 19: 0 is a rescan, 1 an answer without a MAC address, the other 18 a
        // device. At most 3000 rows come about, so the full table is not met here.
        const quint32 roll = random.bounded(20);
        if (roll == 0) {
            t.table.EmptyForRescan();
            reference.emptyForRescan();
        } else {
            const QString mac = roll == 1 ? QString() : u"m%1"_s.arg(step);
            const DeviceRecord record {mac, u"v"_s, u"s"_s, u"d"_s};
            t.table.PlaceDevice(record, u"10.88.0.%1"_s.arg(roll));
            reference.place(record, u"10.88.0.%1"_s.arg(roll));
        }
        // The row count is compared after every step, the cells only once at the end.
        QCOMPARE(t.table.rowCountWithHeader(), int(reference.rows.size()));
    }
    for (int row = 1; row < t.table.rowCountWithHeader(); ++row) {
        for (int column = 0; column < 6; ++column)
            QCOMPARE(t.table.cellText(row, column), reference.rows[row][column]);
    }
}

void DeviceTableTest::displayShowsOneLine()
{
    CheckedTable t;
    t.table.PlaceDevice(
        {u"00:1A:2B:3C:4D:5E\r\n"_s, u"1.2.3\n"_s, u"A1\n"_s, u"first\r\n\r\nsecond\n"_s},
        u"10.88.0.2"_s);
    const QModelIndex mac = t.table.index(0, DeviceTable::MacAddress);
    QCOMPARE(mac.data(Qt::DisplayRole).toString(), u"00:1A:2B:3C:4D:5E"_s);
    QCOMPARE(mac.data(Qt::EditRole).toString(), u"00:1A:2B:3C:4D:5E\r\n"_s);
    // The four break characters between the words become one space, and the last line feed is
    // dropped.
    QCOMPARE(t.table.index(0, DeviceTable::Description).data().toString(), u"first second"_s);
}

void DeviceTableTest::longValuesAreCut_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("kept"); // what the cell holds
    QTest::addColumn<QString>("toolTip");

    const QString limit(DeviceTable::MaxCellLength, u'd');
    QTest::newRow("description at the limit")
        << int(DeviceTable::Description) << limit << limit << QString();
    // The cell then holds 1024 characters and the ellipsis, 1025 in all and as many as the value
    // had. The length of the cell's text therefore does not tell whether it was cut; valueLength()
    // gives the original one.
    QTest::newRow("description one past the limit")
        << int(DeviceTable::Description) << limit + u'e' << limit + u'\u2026'
        << u"1025 characters in all; the cell keeps the first 1024."_s;
    const QString largest(65400, u'x');
    QTest::newRow("largest description")
        << int(DeviceTable::Description) << largest
        << largest.first(DeviceTable::MaxCellLength) + u'\u2026'
        << u"65400 characters in all; the cell keeps the first 1024."_s;
    // A pair of surrogates is one character: it is kept whole or not at all.
    const QString pairAtLimit = QString(DeviceTable::MaxCellLength - 1, u'd') + u"\U0001F600"_s;
    // 1023 letters, the pair and the e make 1026 UTF-16 units. A cut at 1024 would fall inside the
    // pair, so 1023 letters and the ellipsis stay.
    QTest::newRow("surrogate pair across the limit")
        << int(DeviceTable::Description) << pairAtLimit + u'e'
        << QString(DeviceTable::MaxCellLength - 1, u'd') + u'\u2026'
        << u"1026 characters in all; the cell keeps the first 1024."_s;
    // Rows beyond Latin-1 are held otherwise: they read back the same.
    QTest::newRow("short, beyond Latin-1")
        << int(DeviceTable::Description) << u"会议室 café"_s << u"会议室 café"_s << QString();
    const QString wide(1500, u'设');
    QTest::newRow("long, beyond Latin-1")
        << int(DeviceTable::Description) << wide << wide.first(1024) + u'\u2026'
        << u"1500 characters in all; the cell keeps the first 1024."_s;
    QTest::newRow("MAC address") << int(DeviceTable::MacAddress) << limit + u"mac"_s
                                 << limit + u'\u2026'
                                 << u"1027 characters in all; the cell keeps the first 1024."_s;
}

void DeviceTableTest::longValuesAreCut()
{
    QFETCH(int, column);
    QFETCH(QString, value);
    QFETCH(QString, kept);
    QFETCH(QString, toolTip);

    CheckedTable checked;
    // Only the MAC address and the description can be chosen: any other column number would set
    // the description and then check the wrong cell.
    DeviceRecord record = device(u"m"_s);
    (column == DeviceTable::MacAddress ? record.macAddress : record.description) = value;
    checked.table.PlaceDevice(record, u"10.88.0.2"_s);
    QCOMPARE(checked.table.cellText(1, column), kept);
    QCOMPARE(checked.table.valueLength(1, column), value.size());
    const QModelIndex cell = checked.table.index(0, column);
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), toolTip);
    // The other cells are whole, and the row is filled.
    QCOMPARE(checked.table.cellText(1, DeviceTable::Number), u"1"_s);
    QCOMPARE(checked.table.CountCaption(), u" 1 device found"_s);
}

QTEST_GUILESS_MAIN(DeviceTableTest)
#include "tst_devicetable.moc"
