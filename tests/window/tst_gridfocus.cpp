#include "support/gridfixture.h"
#include "table/devicetable.h"
#include "window/cellgrid.h"
#include "window/findbar.h"
#include "window/focusframe.h"
#include "window/picturebutton.h"
#include "window/songfont.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    return dark;
}

// What a focus mark must keep: every pixel that the focus changed stands at least 3:1 from
// each of its neighbours that the focus left as they were. Empty when it holds, otherwise the
// first pixel that breaks it; `changed` counts the pixels the focus changed.
QString weakFocusMark(const QImage &unfocused, const QImage &focused, int *changed)
{
    *changed = 0;
    const auto differs = [&](int x, int y) { return unfocused.pixel(x, y) != focused.pixel(x, y); };
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            if (!differs(x, y))
                continue;
            ++*changed;
            const QPoint neighbours[] {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const QPoint &n : neighbours) {
                if (!focused.rect().contains(n) || differs(n.x(), n.y()))
                    continue;
                const double ratio = ContrastRatio(focused.pixelColor(x, y), focused.pixelColor(n));
                if (ratio < 3.0)
                    return u"(%1, %2) %3 beside %4: %5:1"_s.arg(x)
                        .arg(y)
                        .arg(focused.pixelColor(x, y).name(), focused.pixelColor(n).name())
                        .arg(ratio, 0, 'f', 2);
            }
        }
    }
    return QString();
}

} // namespace

// How the focus shows on the grid and to a screen reader: the frames' contrast, the frame clear
// of the row numbers' digits, and one focused object at a time.
class GridFocusTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void focusFrameContrast_data();
    void focusFrameContrast();
    void contrastRatio_data();
    void contrastRatio();
    void focusFrameClearOfRowNumber_data();
    void focusFrameClearOfRowNumber();
    void oneFocusedObject();

private:
    void fill(int rows);

    DeviceTable *m_table = nullptr;
    std::unique_ptr<CellGrid> m_grid;
};

void GridFocusTest::init()
{
    m_grid = GridFixture::ShownGrid(m_table);
    QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));
}

void GridFocusTest::cleanup()
{
    m_grid.reset();
    QApplication::setPalette(QPalette());
}

void GridFocusTest::fill(int rows)
{
    GridFixture::Fill(*m_table, rows);
}

void GridFocusTest::focusFrameContrast_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("selected");

    QTest::newRow("light") << false << false;
    QTest::newRow("light, the cell selected") << false << true;
    QTest::newRow("dark") << true << false;
    QTest::newRow("dark, the cell selected") << true << true;
}

void GridFocusTest::focusFrameContrast()
{
    QFETCH(bool, dark);
    QFETCH(bool, selected);
    if (dark)
        QApplication::setPalette(darkPalette());
    fill(3);
    m_grid->setFocus();
    QTRY_VERIFY(m_grid->hasFocus());

    // The focused cell, with a pixel of its neighbours around it, against the same place
    // while another cell is current.
    const QModelIndex cell = m_table->index(1, DeviceTable::SerialNumber);
    const QRect around = m_grid->visualRect(cell).adjusted(-2, -2, 2, 2);
    const auto rendered = [&](const QModelIndex &current) {
        m_grid->selectionModel()->setCurrentIndex(current, QItemSelectionModel::Clear);
        if (selected)
            m_grid->selectionModel()->select(cell, QItemSelectionModel::Select);
        return m_grid->viewport()->grab(around).toImage();
    };
    const QImage unfocused = rendered(m_table->index(0, DeviceTable::Number));
    const QImage focused = rendered(cell);
    int changed = 0;
    const QString weak = weakFocusMark(unfocused, focused, &changed);
    QVERIFY2(weak.isEmpty(), qPrintable(weak));
    // A frame all round: at least two pixels wide along the cell's four sides.
    const QRect inner = m_grid->visualRect(cell);
    QVERIFY2(changed >= 2 * (2 * inner.width() + 2 * inner.height()) - 32,
             qPrintable(u"%1 pixels changed"_s.arg(changed)));

    // The Refresh button's frame, in the same palette.
    PictureButton button;
    button.setText(u"&Refresh"_s);
    button.setIconSize(QSize(64, 64));
    button.resize(73, 89);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    button.clearFocus();
    QTRY_VERIFY(!button.hasFocus());
    const QImage buttonUnfocused = button.grab().toImage();
    button.setFocus();
    QTRY_VERIFY(button.hasFocus());
    const QImage buttonFocused = button.grab().toImage();
    const QString weakButton = weakFocusMark(buttonUnfocused, buttonFocused, &changed);
    QVERIFY2(weakButton.isEmpty(), qPrintable(weakButton));
    QVERIFY2(changed >= 2 * (2 * 60 + 2 * 80), qPrintable(u"%1 pixels changed"_s.arg(changed)));
}

void GridFocusTest::contrastRatio_data()
{
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    QTest::addColumn<double>("ratio");

    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("the same colour") << QColor(120, 30, 200) << QColor(120, 30, 200) << 1.0;
    QTest::newRow("the style's old frame on white")
        << QColor(177, 201, 216) << QColor(Qt::white) << 1.72;
    QTest::newRow("grey 192 on black") << QColor(192, 192, 192) << QColor(Qt::black) << 11.54;
}

void GridFocusTest::contrastRatio()
{
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(double, ratio);
    QVERIFY2(qAbs(ContrastRatio(first, second) - ratio) < 0.01,
             qPrintable(QString::number(ContrastRatio(first, second))));
    QCOMPARE(ContrastRatio(second, first), ContrastRatio(first, second));
    // Whatever the background, the frame's colour stands out from it.
    QVERIFY(ContrastRatio(FocusFrameColor(first), first) >= 4.5);
}

void GridFocusTest::focusFrameClearOfRowNumber_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("rows");

    // The window's Song face sets the digits close to the top and bottom of their line.
    const QFont song = SongFont(9);
    QTest::newRow("Song, 1 digit") << song << 1;
    QTest::newRow("Song, 2 digits") << song << 10;
    QTest::newRow("Song, 3 digits") << song << 100;
    QTest::newRow("Song, 4 digits") << song << 1000;
    QTest::newRow("Song, 5 digits") << song << 10000;
    QTest::newRow("the desktop's font, 5 digits") << QApplication::font() << 10000;
}

void GridFocusTest::focusFrameClearOfRowNumber()
{
    QFETCH(QFont, font);
    QFETCH(int, rows);
    m_grid->setFont(font);
    m_grid->fitColumnsToHeader();
    fill(rows);
    m_grid->setFocus();
    QTRY_VERIFY(m_grid->hasFocus());
    // The last row, which has the most digits, current and not selected, against the same
    // cell while the current cell is the one beside it.
    const QModelIndex number = m_table->index(rows - 1, DeviceTable::Number);
    m_grid->scrollTo(number);
    const auto rendered = [&](const QModelIndex &current) {
        m_grid->selectionModel()->setCurrentIndex(current, QItemSelectionModel::Clear);
        return m_grid->viewport()->grab(m_grid->visualRect(number)).toImage();
    };
    const QImage focused = rendered(number);
    const QImage unfocused = rendered(number.siblingAtColumn(DeviceTable::IpAddress));
    QCOMPARE(focused.size(), unfocused.size());

    // No pixel of the number's text touches the frame, not even by a corner.
    const QColor ground = QApplication::palette().color(QPalette::Base);
    int textPixels = 0;
    for (int y = 0; y < unfocused.height(); ++y) {
        for (int x = 0; x < unfocused.width(); ++x) {
            if (unfocused.pixelColor(x, y) == ground)
                continue;
            ++textPixels;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const QPoint near(x + dx, y + dy);
                    if (focused.rect().contains(near)
                        && focused.pixel(near) != unfocused.pixel(near))
                        QFAIL(qPrintable(u"the frame at %1, %2 touches \"%3\" at %4, %5 in a "
                                         "cell of %6 x %7"_s.arg(near.x())
                                             .arg(near.y())
                                             .arg(number.data().toString())
                                             .arg(x)
                                             .arg(y)
                                             .arg(focused.width())
                                             .arg(focused.height())));
                }
            }
        }
    }
    QVERIFY2(textPixels > 0, "the row number shows no text");
    QVERIFY(focused != unfocused);
    // The column is no wider than the view: the starting layout needs no horizontal scroll.
    QCOMPARE(m_grid->horizontalScrollBar()->maximum(), 0);
}

void GridFocusTest::oneFocusedObject()
{
    // The grid, its find field and Refresh in one window, as a screen reader sees them.
    m_grid.reset();
    QWidget window;
    auto *grid = new CellGrid(QApplication::font(), &window);
    grid->setAccessibleName(u"Devices found"_s);
    grid->setGeometry(0, 0, 721, 529);
    auto *table = new DeviceTable(grid);
    grid->setModel(table);
    table->SetHeader();
    grid->fitColumnsToHeader();
    for (int row = 1; row <= 3; ++row)
        table->PlaceDevice({u"mac-%1"_s.arg(row), u"1.0"_s, u"1"_s, u"Device"_s}, u"10.88.0.2"_s);
    auto *button = new PictureButton(&window);
    button->setAccessibleName(u"Refresh"_s);
    button->setGeometry(736, 40, 73, 89);
    window.resize(826, 561);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    grid->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(grid->hasFocus());
    const QModelIndex current = table->index(1, DeviceTable::MacAddress);
    grid->setCurrentIndex(current);

    QAccessibleInterface *accessibleGrid = QAccessible::queryAccessibleInterface(grid);
    QVERIFY(accessibleGrid && accessibleGrid->tableInterface());
    QAccessibleTableInterface *cells = accessibleGrid->tableInterface();
    // Every object of the window that says it has the focus, as a reader walks the window:
    // the grid's children are its header and its cells.
    const auto focusedObjects = [&] {
        QStringList focused;
        const std::function<void(QAccessibleInterface *)> visit
            = [&](QAccessibleInterface *object) {
                  if (object->state().focused) {
                      const QAccessibleTableCellInterface *cell = object->tableCellInterface();
                      focused.append(
                          cell ? u"cell %1, %2"_s.arg(cell->rowIndex()).arg(cell->columnIndex())
                               : object->text(QAccessible::Name));
                  }
                  for (int index = 0; index < object->childCount(); ++index) {
                      if (QAccessibleInterface *child = object->child(index))
                          visit(child);
                  }
              };
        visit(QAccessible::queryAccessibleInterface(&window));
        return focused.join(u"; "_s);
    };
    QCOMPARE(focusedObjects(), u"cell 1, 3"_s);
    // The focused cell is the grid's own, and the grid tells it as its focused child.
    QAccessibleInterface *focusedCell = cells->cellAt(1, 3);
    QCOMPARE(focusedCell->parent(), accessibleGrid);
    QCOMPARE(accessibleGrid->focusChild(), focusedCell);
    QCOMPARE(focusedCell->text(QAccessible::Name), u"mac-2"_s);

    QTest::keyClick(grid, Qt::Key_Tab);
    QTRY_VERIFY(button->hasFocus());
    QCOMPARE(focusedObjects(), u"Refresh"_s);
    // Back in the grid, the same cell is current again.
    QTest::keyClick(button, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(grid->hasFocus());
    QCOMPARE(grid->currentIndex(), current);
    QCOMPARE(focusedObjects(), u"cell 1, 3"_s);

    // In the find field, the field alone; back from it, the cell again.
    grid->openFind();
    QTRY_VERIFY(grid->findBar()->field()->hasFocus());
    QCOMPARE(focusedObjects(), u"Find in the table"_s);
    QTest::keyClick(grid->findBar()->field(), Qt::Key_Escape);
    QTRY_VERIFY(grid->hasFocus());
    QCOMPARE(focusedObjects(), u"cell 1, 3"_s);

    // While the context menu is open, the menu has the focus, not the cell; its Copy still
    // takes the current cell, which is current again once the menu is gone.
    QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
    QCoreApplication::sendEvent(grid->viewport(), &fromKeyboard);
    QTRY_VERIFY(QApplication::activePopupWidget());
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QCOMPARE(focusedObjects(), QString());
    QApplication::clipboard()->clear();
    menu->actions().constFirst()->trigger();
    QCOMPARE(QApplication::clipboard()->text(), u"mac-2\n"_s);
    menu->close();
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QTRY_VERIFY(grid->hasFocus());
    QCOMPARE(grid->currentIndex(), current);
    QCOMPARE(focusedObjects(), u"cell 1, 3"_s);

    // An empty grid has no cell to hand the focus to: it keeps the state itself.
    auto *empty = new DeviceTable(grid);
    empty->SetHeader();
    grid->setModel(empty);
    QVERIFY(grid->hasFocus() && !grid->currentIndex().isValid());
    QCOMPARE(focusedObjects(), u"Devices found"_s);
}

QTEST_MAIN(GridFocusTest)
#include "tst_gridfocus.moc"
