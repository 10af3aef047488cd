/*
 * Puts values into a device table and checks what the grid over it really presents: cell text,
 * column geometry, grabbed pixels, hit tests, accessibility data and the tooltip window. init()
 * builds a shown grid and its table before each test run, and cleanup() takes the grid down, so no
 * rows, widths or scroll positions carry over. The _data functions supply the rows that their
 * namesake tests fetch by column name. Inside the column test the steps build on one another: the
 * widened column makes the scroll range that the later pinning checks need.
 */
#include "support/gridfixture.h"
#include "table/devicetable.h"
#include "window/cellgrid.h"
#include "window/gridcelldelegate.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <memory>

using namespace Qt::StringLiterals;

// How the grid looks: what a cell shows of a hostile value, the fit of the columns, the row
// number column pinned while they scroll, and the tooltips' size.
class GridLookTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void hiddenCharactersShow_data();
    void hiddenCharactersShow();
    void columnsFitTheView_data();
    void columnsFitTheView();
    void longToolTipStaysOnScreen();

private:
    void fill(int rows);

    // Set by init() through the fixture and not deleted here; use it between init() and cleanup().
    DeviceTable *m_table = nullptr;
    std::unique_ptr<CellGrid> m_grid;
};

void GridLookTest::init()
{
    m_grid = GridFixture::ShownGrid(m_table);
    // Geometry, grabs and hit tests need a window that is laid out and on screen. A failure here
    // makes Qt Test skip the test function.
    QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));
}

void GridLookTest::cleanup()
{
    m_grid.reset();
    // The palette belongs to the application and would outlast the grid, so it is put back to the
    // default for the next test.
    QApplication::setPalette(QPalette());
}

void GridLookTest::fill(int rows)
{
    GridFixture::Fill(*m_table, rows);
}

void GridLookTest::hiddenCharactersShow_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a right-to-left override cannot turn evil into live")
        << u"\u202Eevil"_s << u"\\u202Eevil"_s;
    QTest::newRow("an escape sequence and a bell")
        << u"\u001B[31mred\u001B[0m\u0007"_s << u"\\x1B[31mred\\x1B[0m\\x07"_s;
    // The _s literal carries its length, so the NUL does not end the string: four characters go in
    // and ten are expected, "a", \x00, "b" and \x7F.
    QTest::newRow("NUL and DEL") << u"a\u0000b\u007F"_s << u"a\\x00b\\x7F"_s;
    QTest::newRow("zero width and isolates")
        << u"ad\u200Bmin\u2067x\u2069"_s << u"ad\\u200Bmin\\u2067x\\u2069"_s;
    // The carriage return and line feed together give one blank, not two.
    QTest::newRow("a tab shows; a line break inside is a blank")
        << u"a\tb\r\nc"_s << u"a\\x09b c"_s;
    QTest::newRow("plain text and other scripts as they are")
        << u"前台打印机 café"_s << u"前台打印机 café"_s;
}

void GridLookTest::hiddenCharactersShow()
{
    QFETCH(QString, description);
    QFETCH(QString, shown);
    m_table->PlaceDevice({u"mac-a"_s, u"1.0"_s, u"A1"_s, description}, u"10.88.0.2"_s);
    // Model rows count from 0, while cellText() counts from 1 below the header, so index row 0 and
    // cellText row 1 are the same device.
    const QModelIndex cell = m_table->index(0, DeviceTable::Description);

    QCOMPARE(cell.data().toString(), shown);
    // A screen reader reads what the cell shows.
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(m_grid.get());
    QVERIFY(grid && grid->tableInterface());
    QAccessibleInterface *accessibleCell
        = grid->tableInterface()->cellAt(cell.row(), cell.column());
    QVERIFY(accessibleCell);
    QCOMPARE(accessibleCell->text(QAccessible::Name), shown);
    // The table keeps the value as it came.
    QCOMPARE(m_table->cellText(1, DeviceTable::Description), description);
}

void GridLookTest::columnsFitTheView_data()
{
    QTest::addColumn<int>("rows");

    QTest::newRow("3 rows, no vertical scroll bar") << 3;
    QTest::newRow("40 rows") << 40;
    QTest::newRow("1,642 rows") << 1642;
}

void GridLookTest::columnsFitTheView()
{
    QFETCH(int, rows);
    fill(rows);
    m_grid->setFocus();
    m_grid->setCurrentIndex(m_table->index(0, 0));
    // The scroll bar may appear only after a later layout pass, hence the wait. It has to settle
    // first, because it takes its width from the viewport that the columns are measured against
    // next.
    QTRY_COMPARE(m_grid->verticalScrollBar()->isVisible(),
                 m_grid->verticalHeader()->length() > m_grid->viewport()->height());

    const auto columnsWidth = [&] { return m_grid->horizontalHeader()->length(); };
    QCOMPARE(columnsWidth(), m_grid->viewport()->width());
    QVERIFY(!m_grid->horizontalScrollBar()->isVisible());
    QCOMPARE(m_grid->horizontalScrollBar()->maximum(), 0);

    // Wherever the keys take the current cell, its row number shows whole.
    const int numberWidth = m_grid->fontMetrics().horizontalAdvance(QString::number(rows));
    // The keys are pressed in turn with no reset, so each one starts from the cell where the one
    // before it left off.
    const QList<QPair<Qt::Key, Qt::KeyboardModifiers>> keys {{Qt::Key_End, {}},
                                                             {Qt::Key_End, Qt::ControlModifier},
                                                             {Qt::Key_Left, {}},
                                                             {Qt::Key_Up, {}},
                                                             {Qt::Key_Home, {}},
                                                             {Qt::Key_Right, {}},
                                                             {Qt::Key_PageDown, {}},
                                                             {Qt::Key_Home, Qt::ControlModifier},
                                                             {Qt::Key_End, Qt::ControlModifier}};
    for (const auto &[key, modifiers] : keys) {
        QTest::keyClick(m_grid.get(), key, modifiers);
        const QModelIndex number
            = m_table->index(m_grid->currentIndex().row(), DeviceTable::Number);
        // The rectangle is in viewport coordinates: a column scrolled off to the left would have a
        // negative left edge.
        const QRect shown = m_grid->visualRect(number);
        const QString what = u"after %1: the # cell at %2, %3 wide, \"%4\""_s
                                 .arg(QKeySequence(key | modifiers).toString())
                                 .arg(shown.left())
                                 .arg(shown.width())
                                 .arg(number.data().toString());
        QVERIFY2(shown.left() >= 0, qPrintable(what));
        // The delegate's margin is taken off both sides, leaving the room the digits really have.
        QVERIFY2(shown.width() - 2 * GridCellDelegate::textMargin(m_grid.get()) >= numberWidth,
                 qPrintable(what));
        QVERIFY2(m_grid->horizontalScrollBar()->value() == 0, qPrintable(what));
    }

    // Once the user makes a column wider, the others keep their widths, and a scroll bar
    // shows the rest.
    const int description = m_grid->columnWidth(DeviceTable::Description);
    // The columns filled the view exactly, so 100 pixels more must overflow unless another column
    // gives way.
    m_grid->horizontalHeader()->resizeSection(DeviceTable::IpAddress,
                                              m_grid->columnWidth(DeviceTable::IpAddress) + 100);
    QCOMPARE(m_grid->columnWidth(DeviceTable::Description), description);
    QTRY_VERIFY(m_grid->horizontalScrollBar()->maximum() > 0);

    // Scrolled to the right, the row numbers still stand at the left edge, as they look
    // unscrolled, and a click there finds them.
    const QRect numbers(0, 0, m_grid->columnWidth(DeviceTable::Number),
                        m_grid->viewport()->height());
    // Moving the current cell can scroll the view, so it comes before the scroll value is set and
    // before both pictures, which then differ in scroll position alone. It also brings the first
    // rows back into view after Ctrl+End, for the click on row 1.
    m_grid->setCurrentIndex(m_table->index(0, DeviceTable::SerialNumber));
    m_grid->horizontalScrollBar()->setValue(0);
    const QImage unscrolled = m_grid->viewport()->grab(numbers).toImage();
    m_grid->horizontalScrollBar()->setValue(m_grid->horizontalScrollBar()->maximum());
    // Without real scrolling the picture comparison would pass for nothing.
    QVERIFY(m_grid->horizontalScrollBar()->value() > 0);
    QCOMPARE(m_grid->viewport()->grab(numbers).toImage(), unscrolled);
    // Half the column's width across and two pixels below the top of row 1, a spot where a
    // scrolled column would otherwise lie.
    const QPoint onNumber(numbers.width() / 2, m_grid->rowViewportPosition(1) + 2);
    QCOMPARE(m_grid->indexAt(onNumber), m_table->index(1, DeviceTable::Number));
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, onNumber);
    QCOMPARE(m_grid->currentIndex(), m_table->index(1, DeviceTable::Number));

    // So does their "#" header: it looks as unscrolled, a click there is a click on it, and a
    // screen reader finds it there under its name.
    QHeaderView *header = m_grid->horizontalHeader();
    const QRect numberHeader(0, 0, numbers.width(), header->height());
    m_grid->horizontalScrollBar()->setValue(0);
    const QImage headerUnscrolled = header->viewport()->grab(numberHeader).toImage();
    m_grid->horizontalScrollBar()->setValue(m_grid->horizontalScrollBar()->maximum());
    QCOMPARE(header->viewport()->grab(numberHeader).toImage(), headerUnscrolled);
    QSignalSpy clicked(header, &QHeaderView::sectionClicked);
    // The centre keeps clear of the section's edges, where a press would start a resize instead of
    // a click.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, numberHeader.center());
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.first().first().toInt(), int(DeviceTable::Number));
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(m_grid.get());
    QAccessibleInterface *headerCell = nullptr;
    // The accessible children run row by row from the header row, which may start with a corner
    // cell, so one place more than the columns is searched. The first column header found must be
    // "#".
    for (int child = 0; child <= DeviceTable::ColumnCount && !headerCell; ++child) {
        QAccessibleInterface *candidate = grid->child(child);
        if (candidate && candidate->role() == QAccessible::ColumnHeader)
            headerCell = candidate;
    }
    QVERIFY(headerCell);
    QCOMPARE(headerCell->text(QAccessible::Name).trimmed(), u"#"_s);
    // Accessible rectangles are in screen coordinates. The grid is still scrolled to the right, so
    // an unpinned header would lie left of this edge.
    QCOMPARE(headerCell->rect().left(), header->viewport()->mapToGlobal(QPoint()).x());
}

void GridLookTest::longToolTipStaysOnScreen()
{
    // 1024 wide letters without a space offer no word boundary to wrap at.
    m_table->PlaceDevice({u"mac-a"_s, u"1.0"_s, u"A1"_s, QString(1024, u'W')}, u"10.88.0.2"_s);
    const QModelIndex cell = m_table->index(0, DeviceTable::Description);
    const QPoint at = m_grid->visualRect(cell).center();
    // Sending the help event directly avoids waiting for the hover delay; it carries the same
    // point in viewport and in screen coordinates.
    QHelpEvent help(QEvent::ToolTip, at, m_grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(m_grid->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());

    // QToolTip gives no access to its widget, so it is looked up among the top-level windows by
    // Qt's internal class name.
    QWidget *tip = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = widget;
    }
    QVERIFY(tip);
    const QRect screen = m_grid->screen()->availableGeometry();
    QVERIFY2(screen.contains(tip->frameGeometry()),
             qPrintable(u"the tooltip at %1, %2, %3 x %4 on a screen of %5 x %6"_s.arg(tip->x())
                            .arg(tip->y())
                            .arg(tip->width())
                            .arg(tip->height())
                            .arg(screen.width())
                            .arg(screen.height())));
    // Wrapped: more than one line.
    QVERIFY(tip->height() > 3 * tip->fontMetrics().height());
    // The tooltip is shared by the application and does not go away with the grid.
    QToolTip::hideText();
}

QTEST_MAIN(GridLookTest)
#include "tst_gridlook.moc"
