/*
 * Checks the scanner's main window as the user meets it: place, text and font of its controls,
 * fixed size, focus order, grid set-up, icons, and that a press of the refresh button by mouse or
 * keyboard sends exactly one more request. Qt Test calls init and cleanup around every test
 * function, and around every data row of controls and presses, so no window or request count
 * carries over from one to the next. The device side is created before the window and outlives it,
 * because the window sends a request as it loads and presses counts that one first.
 */
#include "support/privatenetwork.h"
#include "table/devicetable.h"
#include "window/cellgrid.h"
#include "window/devicesortmodel.h"
#include "window/picturebutton.h"
#include "window/songfont.h"
#include "window/udpserve.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The font family the window should pick on this machine.
QString expectedFamily()
{
    // SongFamily gets the font database's own lookup as its test for an installed family. An empty
    // result means it found none, and the application's default family is then the expected one.
    const QString family = SongFamily(&QFontDatabase::hasFamily);
    return family.isEmpty() ? QApplication::font().family() : family;
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void controls_data();
    void controls();
    void fixedWindow();
    void focusAndTabOrder();
    void focusedButtonIsDrawn();
    void grid();
    void pictures();
    void presses_data();
    void presses();

private:
    std::unique_ptr<DeviceSide> m_devices;
    // Declared after m_devices, so that even without cleanup the window would be destroyed first.
    std::unique_ptr<UDPServe> m_window;
};

void MainWindowTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void MainWindowTest::init()
{
    // The device side must exist before the window does, or the request sent at load could go out
    // with nobody to record it.
    m_devices = std::make_unique<DeviceSide>();
    m_window = std::make_unique<UDPServe>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void MainWindowTest::cleanup()
{
    // The reverse of init: the window goes while its device side is still there.
    m_window.reset();
    m_devices.reset();
}

void MainWindowTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("pointSize");

    // Places are x, y, width and height within the window. Shown controls lie inside its 826 by
    // 561 pixels; hidden ones need not: the reply pane would end at 760 + 369 = 1129.
    QTest::newRow("grid") << u"MSFlexGrid1"_s << u"CellGrid"_s << QRect(0, 0, 721, 529) << true
                          << QString() << 9.0;
    QTest::newRow("refresh") << u"cmdRefresh"_s << u"PictureButton"_s << QRect(736, 40, 73, 89)
                             << true << u"&Refresh"_s << 9.0;
    QTest::newRow("reply pane") << u"Text1"_s << u"QPlainTextEdit"_s << QRect(760, 384, 369, 81)
                                << false << u"Text1"_s << 9.0;
    // The text holds a line break although the control is a single-line edit. The test compares
    // the text held, not what is drawn.
    QTest::newRow("request pane") << u"Text2"_s << u"QLineEdit"_s << QRect(752, 288, 385, 49)
                                  << false << u"hip/1.0\nrequest: echo"_s << 9.0;
    QTest::newRow("request caption") << u"Label1"_s << u"QLabel"_s << QRect(768, 248, 113, 33)
                                     << false << u"PC-->DEVICE"_s << 9.0;
    QTest::newRow("reply caption") << u"Label2"_s << u"QLabel"_s << QRect(760, 352, 113, 33)
                                   << false << u"DEVICE-->PC"_s << 9.0;
    // Before any device is found the caption has no leading blank, unlike the " 32767 device
    // found" measured in fixedWindow.
    QTest::newRow("count caption") << u"tFoundDevice"_s << u"QLabel"_s << QRect(32, 536, 161, 25)
                                   << true << u"0 device found"_s << 10.5;
    // Starts at 529, right under the grid, and ends at 529 + 32 = 561, the window's bottom edge.
    // It is hidden and empty as long as no loss is told.
    QTest::newRow("lost answers") << u"tLostAnswers"_s << u"QLabel"_s << QRect(201, 529, 620, 32)
                                  << false << QString() << 9.0;
}

void MainWindowTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, place);
    QFETCH(bool, shown);
    QFETCH(QString, text);
    QFETCH(qreal, pointSize);

    // Only direct children count, since geometry() is relative to the parent and the expected
    // places are relative to the window.
    auto *control = m_window->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(control);
    // The exact class is compared, so a plain QTableView in place of CellGrid fails.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(control->geometry(), place);
    QCOMPARE(control->isVisible(), shown);

    // Stays empty for a control of none of the kinds below. The grid's row therefore expects an
    // empty text.
    QString shownText;
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        shownText = button->text();
    else if (auto *label = qobject_cast<QLabel *>(control))
        shownText = label->text();
    else if (auto *line = qobject_cast<QLineEdit *>(control))
        shownText = line->text();
    else if (auto *pane = qobject_cast<QPlainTextEdit *>(control))
        shownText = pane->toPlainText();
    QCOMPARE(shownText, text);

    QCOMPARE(control->font().family(), expectedFamily());
    QCOMPARE(control->font().pointSizeF(), pointSize);
    QCOMPARE(control->font().weight(), QFont::Normal);
    QVERIFY(!control->font().italic() && !control->font().underline()
            && !control->font().strikeOut());
}

void MainWindowTest::fixedWindow()
{
    QCOMPARE(m_window->windowTitle(), u"Vantrel Network Scanner(V 1.0)"_s);
    QCOMPARE(m_window->size(), QSize(826, 561));
    QCOMPARE(m_window->minimumSize(), QSize(826, 561));
    QCOMPARE(m_window->maximumSize(), QSize(826, 561));
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    // The count caption touches the bottom edge of the client area, and the largest count
    // fits in it.
    QCOMPARE(m_window->tFoundDevice->geometry().bottom() + 1, m_window->height());
    QVERIFY(m_window->tFoundDevice->fontMetrics().horizontalAdvance(u" 32767 device found"_s)
            <= m_window->tFoundDevice->contentsRect().width());
    // Centred on the screen, give or take the window frame's border.
    const QPoint offset
        = m_window->frameGeometry().center() - m_window->screen()->availableGeometry().center();
    // The distances along both axes are added: an offset of 2, -2 gives 4 and passes, 3, 2 gives 5
    // and fails.
    QVERIFY2(offset.manhattanLength() <= 4,
             qPrintable(u"%1, %2 from the centre"_s.arg(offset.x()).arg(offset.y())));
}

void MainWindowTest::focusAndTabOrder()
{
    // QApplication::focusWidget() is null while no window of the application is active, so
    // activation has to come first.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QCOMPARE(QApplication::focusWidget(), m_window->MSFlexGrid1);
    // With rows in the grid, Tab still leaves it: no cell holds the focus captive.
    for (const QString &mac : {u"mac-a"_s, u"mac-b"_s})
        m_window->deviceTable()->PlaceDevice({mac, u"1.0"_s, u"1"_s, u"device"_s}, u"10.88.0.2"_s);
    // The index comes from the grid's own model, the sorted rows. A view does not accept an index
    // of the source table as its current one.
    const QModelIndex cell = m_window->MSFlexGrid1->model()->index(0, DeviceTable::Number);
    m_window->MSFlexGrid1->setCurrentIndex(cell);
    // Sends the key to whichever widget has the focus and returns the one that has it afterwards,
    // so the calls below build on each other and their order matters.
    const auto press = [](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key,
                        key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        return QApplication::focusWidget();
    };
    QCOMPARE(press(Qt::Key_Tab), m_window->cmdRefresh);
    // The hidden panes and the labels are passed over.
    QCOMPARE(press(Qt::Key_Tab), m_window->MSFlexGrid1);
    QCOMPARE(press(Qt::Key_Backtab), m_window->cmdRefresh);
    QCOMPARE(press(Qt::Key_Backtab), m_window->MSFlexGrid1);
    // Back in the grid, the current cell is where it was.
    QCOMPARE(m_window->MSFlexGrid1->currentIndex(), cell);

    // The focus chain, hidden controls included, follows the tab indexes.
    const QList<QWidget *> controls {m_window->MSFlexGrid1, m_window->cmdRefresh, m_window->Text1,
                                     m_window->Text2};
    QList<QWidget *> chain;
    QWidget *next = m_window->MSFlexGrid1;
    // The focus chain is a ring that also holds widgets not checked here, such as inner parts of
    // the controls. The walk keeps the four of interest and ends when it is back at the grid.
    do {
        if (controls.contains(next))
            chain.append(next);
        next = next->nextInFocusChain();
    } while (next != m_window->MSFlexGrid1);
    QCOMPARE(chain, controls);
    QCOMPARE(m_window->Label1->focusPolicy(), Qt::NoFocus);
}

void MainWindowTest::focusedButtonIsDrawn()
{
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    PictureButton *button = m_window->cmdRefresh;
    // Taken while the grid has the focus; the later pictures are compared with this one pixel by
    // pixel.
    const QImage unfocused = button->grab().toImage();
    // A click gives the button the focus, and the focus shows, as after a Tab.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), button);
    const QImage clicked = button->grab().toImage();
    QVERIFY2(clicked != unfocused, "the focused button looks unfocused");
    m_window->MSFlexGrid1->setFocus(Qt::MouseFocusReason);
    QCOMPARE(button->grab().toImage(), unfocused);
    // Relies on Tab leading from the grid to the button, as focusAndTabOrder checks.
    QTest::keyClick(m_window->MSFlexGrid1, Qt::Key_Tab);
    QCOMPARE(button->grab().toImage(), clicked);
}

void MainWindowTest::grid()
{
    QTableView *grid = m_window->MSFlexGrid1;
    // The table's rows, in the order the grid shows them.
    QCOMPARE(grid->model(), m_window->shownRows());
    QCOMPARE(m_window->shownRows()->sourceModel(), m_window->deviceTable());
    QVERIFY(!grid->verticalHeader()->isVisible());
    QVERIFY(grid->horizontalHeader()->isVisible());
    QCOMPARE(grid->model()->columnCount(), 6);
    QCOMPARE(grid->model()->rowCount(), 0);

    // The header row shows the grid's font.
    QCOMPARE(QFontInfo(grid->horizontalHeader()->font()).family(),
             QFontInfo(grid->font()).family());
    QCOMPARE(grid->horizontalHeader()->font().pointSizeF(), 9.0);

    // Each column shows its whole header text, blanks included.
    const QFontMetrics metrics(grid->horizontalHeader()->font());
    for (int column = 0; column < 6; ++column) {
        const QString header = grid->model()->headerData(column, Qt::Horizontal).toString();
        // Strictly wider than the text: a header 60 pixels long needs a column of at least 61.
        QVERIFY2(grid->columnWidth(column) > metrics.horizontalAdvance(header), qPrintable(header));
    }
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void MainWindowTest::pictures()
{
    QVERIFY(!m_window->windowIcon().isNull());
    const QList<QSize> sizes = m_window->windowIcon().availableSizes();
    // Both sizes must be in the icon itself; one that Qt would get by scaling down the other is
    // not listed.
    QVERIFY2(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32)),
             qPrintable(u"%1 sizes"_s.arg(sizes.size())));
    QVERIFY(!m_window->cmdRefresh->icon().isNull());
    QCOMPARE(m_window->cmdRefresh->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

void MainWindowTest::presses_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("click") << u"click"_s;
    QTest::newRow("Alt+R") << u"alt+r"_s;
    QTest::newRow("Space") << u"space"_s;
    QTest::newRow("Enter") << u"enter"_s;
}

void MainWindowTest::presses()
{
    QFETCH(QString, how);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Waiting for the load's request here keeps it from being taken for the one the press causes.
    QCOMPARE(m_devices->awaitRequests(1).size(), 1); // the one at load

    PictureButton *button = m_window->cmdRefresh;
    if (how == u"click"_s) {
        QTest::mouseClick(button, Qt::LeftButton);
    } else if (how == u"alt+r"_s) {
        // Sent to the grid, not the button: the access key in "&Refresh" has to work while the
        // focus is elsewhere.
        QTest::keyClick(m_window->MSFlexGrid1, Qt::Key_R, Qt::AltModifier);
    } else {
        // Space and Enter act only on the focused button. Enter is sent as Key_Return, the main
        // key, not the keypad's.
        button->setFocus();
        QTest::keyClick(button, how == u"space"_s ? Qt::Key_Space : Qt::Key_Return);
    }
    QTRY_COMPARE(m_devices->requests(20).size(), 2);
    // The check above passes as soon as the second request is in. A press that scanned twice would
    // show only now, as a third.
    QTest::qWait(300);
    QCOMPARE(m_devices->requests().size(), 2);
}

// Supplies the main function with a QApplication, which widgets need, and runs the private slots
// in the order they are declared.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
