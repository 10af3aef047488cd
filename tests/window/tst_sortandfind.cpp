#include "table/devicetable.h"
#include "table/tableexport.h"
#include "window/cellgrid.h"
#include "window/devicesortmodel.h"
#include "window/findbar.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct Device
{
    QString address;
    QString serial;
    QString version;
    QString description;
};

// In the order they answer: row numbers 1 to 6. Descriptions a device could send to mislead.
const QList<Device> Devices {
    {u"10.88.0.10"_s, u"20"_s, u"1.10.0"_s, u"banana"_s},
    {u"10.88.0.9"_s, u"100"_s, u"1.9.2"_s, u"\u202Eevil"_s},
    {u"10.88.0.100"_s, u"3"_s, u"2.0"_s, u"Apple\u0000\u001B[201~"_s},
    {u"10.88.1.2"_s, u"AB-7"_s, u"beta"_s, u"=cmd|' /C calc'!A0"_s},
    {u"10.88.0.9"_s, u"007"_s, u"1.9.10"_s, u"Äpfel"_s},
    {u"192.168.0.1"_s, u"20"_s, u"1.10.0"_s, u"cherry"_s},
};

} // namespace

// Sorting the grid by a column and finding a text in it, by mouse and from the keyboard.
class SortAndFindTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void sortByColumn_data();
    void sortByColumn();
    void numberHeaderGivesTheOrderOfArrival();
    void sortedRowsTakeArrivalsInTheirPlaces_data();
    void sortedRowsTakeArrivalsInTheirPlaces();
    void exportsFollowTheOrderShown();
    void find_data();
    void find();
    void findOpensAndCloses();

private:
    void place(const Device &device);
    // The row numbers, top to bottom, of the rows that hold a device.
    QStringList shownOrder() const;
    void clickHeader(int column);

    DeviceTable *m_table = nullptr;
    DeviceSortModel *m_sorted = nullptr;
    std::unique_ptr<QWidget> m_window;
    CellGrid *m_grid = nullptr;
};

void SortAndFindTest::initTestCase()
{
    // Text sorts by the locale's collation: this one's, whatever the machine's.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void SortAndFindTest::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(721, 529);
    m_grid = new CellGrid(QApplication::font(), m_window.get());
    m_grid->setGeometry(0, 0, 721, 529);
    m_table = new DeviceTable(m_grid);
    m_sorted = new DeviceSortModel(m_grid);
    m_sorted->setSourceModel(m_table);
    new QAbstractItemModelTester(m_sorted, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 m_sorted);
    m_grid->setModel(m_sorted);
    m_table->SetHeader();
    m_grid->fitColumnsToHeader();
    for (const Device &device : Devices)
        place(device);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_grid->setFocus();
    QTRY_VERIFY(m_grid->hasFocus());
}

void SortAndFindTest::place(const Device &device)
{
    static int mac = 0;
    m_table->PlaceDevice({u"02:00:00:00:00:%1"_s.arg(++mac % 100, 2, 10, QChar(u'0')),
                          device.version, device.serial, device.description},
                         device.address);
}

QStringList SortAndFindTest::shownOrder() const
{
    QStringList numbers;
    for (int row = 0; row < m_sorted->rowCount(); ++row) {
        const QString number = m_sorted->index(row, DeviceTable::Number).data().toString();
        if (!number.isEmpty())
            numbers.append(number);
    }
    return numbers;
}

void SortAndFindTest::clickHeader(int column)
{
    QHeaderView *header = m_grid->horizontalHeader();
    const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
}

void SortAndFindTest::sortByColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("fromKeyboard");
    QTest::addColumn<QStringList>("ascending");

    // Equal keys keep the order of arrival, in both directions.
    const QStringList byAddress {u"2"_s, u"5"_s, u"1"_s, u"3"_s, u"4"_s, u"6"_s};
    const QStringList bySerial {u"3"_s, u"5"_s, u"1"_s, u"6"_s, u"2"_s, u"4"_s};
    const QStringList byVersion {u"2"_s, u"5"_s, u"1"_s, u"6"_s, u"3"_s, u"4"_s};
    // In German: the escapes' backslash and the formula's "=" first, then Äpfel with the A's
    // (before Apple: f before p), not after z as its code would have it.
    const QStringList byDescription {u"2"_s, u"4"_s, u"5"_s, u"3"_s, u"1"_s, u"6"_s};
    QTest::newRow("IP addresses by their numbers, by mouse")
        << int(DeviceTable::IpAddress) << false << byAddress;
    QTest::newRow("IP addresses, from the keyboard")
        << int(DeviceTable::IpAddress) << true << byAddress;
    QTest::newRow("serial numbers of digits by value, others after")
        << int(DeviceTable::SerialNumber) << false << bySerial;
    QTest::newRow("versions by their numeric parts")
        << int(DeviceTable::SwVersion) << true << byVersion;
    QTest::newRow("descriptions by collation, as shown")
        << int(DeviceTable::Description) << false << byDescription;
}

void SortAndFindTest::sortByColumn()
{
    QFETCH(int, column);
    QFETCH(bool, fromKeyboard);
    QFETCH(QStringList, ascending);
    // The current cell's row, wherever it goes.
    const QModelIndex current = m_sorted->index(3, column);
    m_grid->setCurrentIndex(current);
    const QString currentMac
        = m_sorted->index(current.row(), DeviceTable::MacAddress).data().toString();
    const auto sortOnce = [&] {
        if (fromKeyboard)
            QTest::keyClick(m_grid, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        else
            clickHeader(column);
    };
    const QString header = m_table->headerData(column, Qt::Horizontal).toString().trimmed();

    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        sortOnce();
        QStringList expected = ascending;
        if (order == Qt::DescendingOrder) {
            // Reversed, but equal keys still in the order they came.
            std::reverse(expected.begin(), expected.end());
            if (column == DeviceTable::IpAddress)
                std::swap(expected[4], expected[5]); // rows 2 and 5: 10.88.0.9 both
            if (column == DeviceTable::SerialNumber || column == DeviceTable::SwVersion)
                std::swap(expected[2], expected[3]); // rows 1 and 6: equal keys
        }
        QCOMPARE(shownOrder(), expected);
        QCOMPARE(m_grid->horizontalHeader()->sortIndicatorSection(), column);
        QCOMPARE(m_grid->horizontalHeader()->sortIndicatorOrder(), order);
        QVERIFY(m_grid->horizontalHeader()->isSortIndicatorShown());
        // A screen reader hears the order, with the grid and with the column's header.
        const QString told = order == Qt::AscendingOrder ? u"ascending"_s : u"descending"_s;
        QCOMPARE(m_grid->accessibleDescription(), u"Sorted by %1, in %2 order"_s.arg(header, told));
        QCOMPARE(m_sorted->headerData(column, Qt::Horizontal, Qt::AccessibleDescriptionRole),
                 u"Sorted in %1 order"_s.arg(told));
        QCOMPARE(m_sorted->index(m_grid->currentIndex().row(), DeviceTable::MacAddress)
                     .data()
                     .toString(),
                 currentMac);
        QCOMPARE(m_grid->currentIndex().column(), column);
    }
    // The table's rows and their numbers are as they were.
    for (int row = 1; row <= Devices.size(); ++row)
        QCOMPARE(m_table->cellText(row, DeviceTable::Number), QString::number(row));
}

void SortAndFindTest::numberHeaderGivesTheOrderOfArrival()
{
    clickHeader(DeviceTable::IpAddress);
    QVERIFY(shownOrder() != (QStringList {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s}));
    clickHeader(DeviceTable::Number);
    QCOMPARE(shownOrder(), (QStringList {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s}));
    QVERIFY(!m_grid->horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(m_grid->accessibleDescription(), QString());
    QCOMPARE(m_sorted->sortColumn(), -1);
}

void SortAndFindTest::sortedRowsTakeArrivalsInTheirPlaces_data()
{
    QTest::addColumn<bool>("descending");

    QTest::newRow("ascending") << false;
    QTest::newRow("descending") << true;
}

void SortAndFindTest::sortedRowsTakeArrivalsInTheirPlaces()
{
    QFETCH(bool, descending);
    clickHeader(DeviceTable::IpAddress);
    if (descending)
        clickHeader(DeviceTable::IpAddress);
    // A rescan: the free rows come last, and the answers take their places as they come.
    m_table->EmptyForRescan();
    QCOMPARE(shownOrder(), QStringList());
    for (const QString &address : {u"10.88.0.50"_s, u"10.88.0.7"_s, u"10.88.0.200"_s}) {
        place({address, u"1"_s, u"1.0"_s, u"again"_s});
        // Every filled row above every free one.
        bool freeSeen = false;
        for (int row = 0; row < m_sorted->rowCount(); ++row) {
            const bool filled
                = !m_sorted->index(row, DeviceTable::MacAddress).data().toString().isEmpty();
            QVERIFY2(!(filled && freeSeen), qPrintable(u"row %1 below a free one"_s.arg(row)));
            freeSeen = freeSeen || !filled;
        }
    }
    QStringList expected {u"2"_s, u"1"_s, u"3"_s}; // 10.88.0.7, .50, .200
    if (descending)
        std::reverse(expected.begin(), expected.end());
    QCOMPARE(shownOrder(), expected);

    // Beyond the rows the table had: a new row of its own, in its place.
    for (int extra = 0; extra < Devices.size(); ++extra)
        place({u"10.88.0.%1"_s.arg(60 + extra), u"1"_s, u"1.0"_s, u"more"_s});
    place({u"10.88.0.1"_s, u"1"_s, u"1.0"_s, u"first"_s});
    QCOMPARE(shownOrder().value(descending ? shownOrder().size() - 1 : 0), u"10"_s);
    QCOMPARE(m_table->rowCount(), Devices.size() + 4);
}

void SortAndFindTest::exportsFollowTheOrderShown()
{
    // Unsorted, as the table has them.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto saved = [&] {
        const QString fileName = folder.filePath(u"devices.csv"_s);
        if (!m_grid->writeCsv(fileName))
            return QByteArray("(not written)");
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not read)");
    };
    QCOMPARE(saved(), FilledRowsCsv(*m_table));

    clickHeader(DeviceTable::IpAddress);
    clickHeader(DeviceTable::IpAddress);
    const QStringList order = shownOrder();
    QCOMPARE(order.first(), u"6"_s);

    // Copy All and the file give the rows in the order shown, and neither holds a control
    // character or a bidi control raw.
    m_grid->copyAll();
    const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), order.size());
    const QByteArray csv = saved();
    const QList<QByteArray> records = csv.split('\n');
    for (int row = 0; row < order.size(); ++row) {
        QVERIFY2(lines[row].startsWith(order[row] + u'\t'), qPrintable(lines[row]));
        QVERIFY2(records[row + 1].startsWith(order[row].toUtf8() + ','), records[row + 1]);
    }
    const QString copied = QApplication::clipboard()->text();
    const QString written = QString::fromUtf8(csv);
    for (const QString &text : {copied, written}) {
        for (const QChar c : text) {
            const bool layout = c == u'\t' || c == u'\n' || c == u'\r';
            QVERIFY2(layout || (c >= u' ' && c != u'\u007F' && c != u'\u202E' && c != u'\u0000'),
                     qPrintable(u"U+%1"_s.arg(c.unicode(), 4, 16, QChar(u'0'))));
        }
    }
    QVERIFY(written.contains(u"\\u202Eevil"_s));
    QVERIFY(copied.contains(u"Apple\\x00\\x1B[201~"_s));
    // The formula stays inert in the sorted order too.
    QVERIFY(written.contains(u",'=cmd|' /C calc'!A0"_s));

    // Copy follows the rows as shown: the first two rows shown.
    m_grid->selectionModel()->select(
        QItemSelection(m_sorted->index(0, DeviceTable::Number), m_sorted->index(1, 0)),
        QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(m_grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), order[0] + u'\n' + order[1] + u'\n');
}

void SortAndFindTest::find_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<QKeyCombination>>("keys"); // after typing
    QTest::addColumn<QList<QPoint>>("cells"); // the current cell after typing and each key
    QTest::addColumn<QStringList>("results"); // what the field says then

    const QKeyCombination next(Qt::Key_F3);
    const QKeyCombination enter(Qt::Key_Return);
    const QKeyCombination previous(Qt::ShiftModifier, Qt::Key_F3);
    // (column, row)
    QTest::newRow("ignoring case, Enter and F3 to the next, round with a word")
        << u"BAN"_s << QList<QKeyCombination> {enter} << QList<QPoint> {{5, 0}, {5, 0}}
        << QStringList {QString(), u"Continued from the top"_s};
    QTest::newRow("as the cell shows it: the escape of a bidi override")
        << u"\\u202e"_s << QList<QKeyCombination> {} << QList<QPoint> {{5, 1}}
        << QStringList {QString()};
    QTest::newRow("the word behind the override")
        << u"evil"_s << QList<QKeyCombination> {} << QList<QPoint> {{5, 1}}
        << QStringList {QString()};
    QTest::newRow("next and previous")
        << u"10.88.0.9"_s << QList<QKeyCombination> {next, next, previous, previous}
        << QList<QPoint> {{1, 1}, {1, 4}, {1, 1}, {1, 4}, {1, 1}}
        << QStringList {QString(), QString(), u"Continued from the top"_s,
                        u"Continued from the bottom"_s, QString()};
    QTest::newRow("no match") << u"zebra"_s << QList<QKeyCombination> {next}
                              << QList<QPoint> {{0, 0}, {0, 0}}
                              << QStringList {u"No match"_s, u"No match"_s};
}

void SortAndFindTest::find()
{
    QFETCH(QString, typed);
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(QList<QPoint>, cells);
    QFETCH(QStringList, results);
    m_grid->setCurrentIndex(m_sorted->index(0, 0));

    QTest::keyClick(m_grid, Qt::Key_F, Qt::ControlModifier);
    FindBar *bar = m_grid->findBar();
    QTRY_VERIFY(bar->field()->hasFocus());
    QTest::keyClicks(bar->field(), typed);
    const auto at
        = [&] { return QPoint(m_grid->currentCell().column(), m_grid->currentCell().row()); };
    QCOMPARE(at(), cells[0]);
    QCOMPARE(bar->resultText(), results[0]);
    for (int i = 0; i < keys.size(); ++i) {
        QTest::keyClick(bar->field(), keys[i].key(), keys[i].keyboardModifiers());
        QCOMPARE(at(), cells[i + 1]);
        QCOMPARE(bar->resultText(), results[i + 1]);
        // The field keeps the focus; the cell found shows as selected meanwhile.
        QVERIFY(bar->field()->hasFocus());
    }
    if (cells.last() != QPoint(0, 0) || results.last().isEmpty())
        QVERIFY(m_grid->selectionModel()->isSelected(m_grid->currentCell()));
}

void SortAndFindTest::findOpensAndCloses()
{
    FindBar *bar = m_grid->findBar();
    QVERIFY(!bar->isVisible());
    const QRect cellsBefore = m_grid->viewport()->geometry();
    QTest::keyClick(m_grid, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(bar->field()->hasFocus());
    // Over the grid's lower edge, inside the grid; no cell hides beneath it.
    QVERIFY2(m_grid->rect().contains(bar->geometry()),
             qPrintable(u"%1,%2 %3x%4 in %5x%6"_s.arg(bar->x())
                            .arg(bar->y())
                            .arg(bar->width())
                            .arg(bar->height())
                            .arg(m_grid->width())
                            .arg(m_grid->height())));
    QCOMPARE(bar->geometry().bottom(), cellsBefore.bottom());
    QVERIFY(m_grid->viewport()->geometry().bottom() < bar->geometry().top());
    QCOMPARE(bar->field()->accessibleName(), u"Find in the table"_s);
    auto *result = bar->findChild<QLabel *>(u"findResult"_s);
    QVERIFY(result);
    QCOMPARE(result->accessibleName(), u"Find result"_s);
    QTest::keyClicks(bar->field(), u"nothing here"_s);
    QCOMPARE(result->text(), u"No match"_s);
    // What the field says is read with it.
    QCOMPARE(bar->field()->accessibleDescription(), u"No match"_s);

    // Esc closes it, and the grid has the focus back, its cells as they were.
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QTRY_VERIFY(m_grid->hasFocus());
    QCOMPARE(m_grid->viewport()->geometry(), cellsBefore);
    // Opened again, it holds the last text, selected, so that typing replaces it.
    QTest::keyClick(m_grid, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(bar->field()->hasFocus());
    QCOMPARE(bar->field()->selectedText(), u"nothing here"_s);
}

QTEST_MAIN(SortAndFindTest)
#include "tst_sortandfind.moc"
