#include "cellgrid.h"
#include "devicetable.h"
#include "tabseparated.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTest>

using namespace Qt::StringLiterals;

class CellGridTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void copy_data();
    void copy();
    void cellShowsOneLine();

private:
    DeviceTable *m_table = nullptr;
    std::unique_ptr<CellGrid> m_grid;
};

void CellGridTest::init()
{
    m_grid = std::make_unique<CellGrid>(QApplication::font());
    m_table = new DeviceTable(m_grid.get());
    new QAbstractItemModelTester(m_table, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 m_table);
    m_grid->setModel(m_table);
    m_table->SetHeader();
    m_grid->FitColumnsToHeader();
    m_table->PlaceDevice(
        {u"00:1A:2B:3C:4D:5E\n"_s, u"1.2.3\n"_s, u"123456789012"_s, u"Test\tdevice"_s},
        u"10.88.0.2"_s);
    m_table->PlaceDevice({u"mac-b"_s, u"2.0"_s, u"B2"_s, u"Second"_s}, u"10.88.0.3"_s);
    m_grid->resize(721, 529);
    m_grid->show();
    QVERIFY(QTest::qWaitForWindowActive(m_grid.get()));
}

void CellGridTest::copy_data()
{
    QTest::addColumn<QRect>("selection"); // columns x to right, rows y to bottom
    QTest::addColumn<QString>("expected");

    QTest::newRow("one cell") << QRect(1, 0, 1, 1) << u"10.88.0.2\n"_s;
    QTest::newRow("a row") << QRect(0, 1, 6, 1) << u"2\t10.88.0.3\tB2\tmac-b\t2.0\tSecond\n"_s;
    QTest::newRow("a block, line breaks and tabs flattened")
        << QRect(2, 0, 3, 2) << u"1234-5678-9012\t00:1A:2B:3C:4D:5E\t1.2.3\nB2\tmac-b\t2.0\n"_s;
}

void CellGridTest::copy()
{
    QFETCH(QRect, selection);
    QFETCH(QString, expected);

    QItemSelection cells(m_table->index(selection.top(), selection.left()),
                         m_table->index(selection.bottom(), selection.right()));
    m_grid->selectionModel()->select(cells, QItemSelectionModel::ClearAndSelect);
    const QModelIndexList before = m_grid->selectionModel()->selectedIndexes();
    QApplication::clipboard()->clear();

    QTest::keyClick(m_grid.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), expected);
    // Copying leaves the selection as it was.
    QCOMPARE(m_grid->selectionModel()->selectedIndexes(), before);
}

void CellGridTest::cellShowsOneLine()
{
    // A line break in a value neither starts a second line nor shows as a glyph.
    const QModelIndex mac = m_table->index(0, DeviceTable::MacAddress);
    QCOMPARE(mac.data().toString(), u"00:1A:2B:3C:4D:5E"_s);
    QCOMPARE(m_grid->rowHeight(0), m_grid->fontMetrics().height() + 4);
    QVERIFY(!m_grid->wordWrap());
    // No header text is cut.
    for (int column = 0; column < DeviceTable::ColumnCount; ++column) {
        const QString header = m_table->headerData(column, Qt::Horizontal).toString();
        QVERIFY2(m_grid->columnWidth(column)
                     >= m_grid->horizontalHeader()->fontMetrics().horizontalAdvance(header),
                 qPrintable(header));
    }
}

QTEST_MAIN(CellGridTest)
#include "tst_cellgrid.moc"
