// The window's Other Networks…: the targets named by keyboard alone, checked as they are
// typed, asked at every Refresh and kept across starts; in the private network with a router
// (tools/private-network --routed).

#include "scan/requestsweep.h"
#include "support/routednetwork.h"
#include "table/devicetable.h"
#include "window/cellgrid.h"
#include "window/othernetworksdialog.h"
#include "window/picturebutton.h"
#include "window/targetsfile.h"
#include "window/udpserve.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int Bound = 30000;
constexpr int LocalDevices = 2;

// The serial numbers of the filled rows, sorted.
QStringList foundSerials(const DeviceTable &table)
{
    QStringList serials;
    for (int row = 1; row < table.rowCountWithHeader(); ++row) {
        if (!table.cellText(row, DeviceTable::MacAddress).isEmpty())
            serials.append(table.cellText(row, DeviceTable::SerialNumber).trimmed());
    }
    serials.sort();
    return serials;
}

QStringList serialsOf(int local, int routed)
{
    QStringList serials;
    for (int i = 0; i < local; ++i)
        serials.append(QString::number(1 + i));
    for (int i = 0; i < routed; ++i)
        serials.append(QString::number(Routed::FirstRoutedSerial + i));
    serials.sort();
    return serials;
}

QPushButton *okButton(OtherNetworksDialog *dialog)
{
    return dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
}

} // namespace

class OtherNetworksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void byKeyboardAloneAndAfterARestart();
    void fromTheContextMenu();
    void badEntries_data();
    void badEntries();
    void withoutTargetsNothingIsKept();
    void keptTargetThatIsNone();
    void refreshDuringASweep();
    void targetsWithoutTheBroadcast();

private:
    UDPServe &open();

    Segments::SegmentSimulator m_local;
    Segments::SegmentSimulator m_routed;
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<UDPServe> m_window;
};

void OtherNetworksTest::initTestCase()
{
    REQUIRE_ROUTED_NETWORK();
    QCOMPARE(Routed::startSimulators(m_local, m_routed, LocalDevices), QString());
}

void OtherNetworksTest::init()
{
    // The user's configuration folder is one of the test's own.
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
}

void OtherNetworksTest::cleanup()
{
    m_window.reset();
    Segments::run({u"ip"_s, u"xfrm"_s, u"policy"_s, u"flush"_s});
}

UDPServe &OtherNetworksTest::open()
{
    m_window = std::make_unique<UDPServe>();
    m_window->show();
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(m_window.get());
    m_window->activateWindow();
    return *m_window;
}

void OtherNetworksTest::byKeyboardAloneAndAfterARestart()
{
    UDPServe &window = open();
    QTRY_COMPARE_WITH_TIMEOUT(foundSerials(*window.deviceTable()), serialsOf(LocalDevices, 0),
                              Bound);
    QTRY_VERIFY(QApplication::activeWindow() == &window);

    // The shortcut opens the dialog, with the focus in its text.
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
    QTRY_VERIFY(window.otherNetworksDialog() && window.otherNetworksDialog()->isVisible());
    OtherNetworksDialog *dialog = window.otherNetworksDialog();
    auto *editor = dialog->findChild<QPlainTextEdit *>();
    QTRY_COMPARE(QApplication::focusWidget(), editor);
    QVERIFY(!editor->accessibleName().isEmpty());
    QVERIFY(!okButton(dialog)->accessibleName().isEmpty());

    // A wrong entry is named at once, and OK waits.
    QTest::keyClicks(editor, u"10.89.1.0/28,10.89.1.3-10.89.1.1"_s);
    QVERIFY2(
        dialog->checkText().contains(u"'10.89.1.3-10.89.1.1': the range ends before it starts"_s),
        qPrintable(dialog->checkText()));
    QVERIFY(!okButton(dialog)->isEnabled());
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(dialog->isVisible());

    // Corrected, one a line, and confirmed from the keyboard: Tab to OK, Space.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    const QString range
        = u"%1-%2"_s.arg(Routed::routedAddress(0), Routed::routedAddress(Routed::hostCount() - 1));
    QTest::keyClicks(editor, u"10.89.1.0/28"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, range);
    QVERIFY2(dialog->isAcceptable(), qPrintable(dialog->checkText()));
    QTest::keyClick(editor, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), okButton(dialog));
    QTest::keyClick(okButton(dialog), Qt::Key_Space);
    QTRY_VERIFY(!window.otherNetworksDialog());
    QCOMPARE(TargetsText(window.targets()), u"10.89.1.0/28, "_s + range);

    // Kept in the user's configuration, one a line.
    QFile kept(m_config->path() + u"/vantrel-scanner/targets"_s);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), (u"10.89.1.0/28\n"_s + range + u'\n').toUtf8());
    kept.close();

    // Refresh (Alt+R) asks them too: each device found once. The window gets the focus back,
    // as the window manager gives it.
    window.activateWindow();
    QTRY_VERIFY(QApplication::activeWindow() == &window);
    QTest::keyClick(&window, Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(window.sweep()->total() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(foundSerials(*window.deviceTable()),
                              serialsOf(LocalDevices, Routed::hostCount()), Bound);
    QTRY_VERIFY_WITH_TIMEOUT(!window.sweep()->isRunning(), Bound);
    QCOMPARE(window.sweep()->failedCount(), quint64(0));

    // After a restart the targets are there again: asked at once, and shown in the dialog.
    m_window.reset();
    UDPServe &again = open();
    QTRY_COMPARE_WITH_TIMEOUT(foundSerials(*again.deviceTable()),
                              serialsOf(LocalDevices, Routed::hostCount()), Bound);
    again.editOtherNetworks();
    QTRY_VERIFY(again.otherNetworksDialog());
    QCOMPARE(again.otherNetworksDialog()->targetsText(), u"10.89.1.0/28\n"_s + range + u'\n');
    QVERIFY(!again.failureDialog());
}

void OtherNetworksTest::fromTheContextMenu()
{
    UDPServe &window = open();
    QTRY_VERIFY(QApplication::activeWindow() == &window);
    window.MSFlexGrid1->setFocus();
    // What the desktop's platform plugin makes of the Menu key, for the focus widget.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(),
                              window.MSFlexGrid1->mapToGlobal(QPoint()));
    QApplication::sendEvent(window.MSFlexGrid1, &menuKey);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = window.MSFlexGrid1->findChild<QMenu *>()) && menu->isVisible());
    bool listed = false;
    for (const QAction *action : menu->actions()) {
        if (action->text() == u"Other &Networks…"_s) {
            listed = true;
            QCOMPARE(action->shortcut(), CellGrid::OtherNetworksKeys);
        }
    }
    QVERIFY(listed);
    // Its access key.
    QTest::keyClick(menu, Qt::Key_N);
    QTRY_VERIFY(window.otherNetworksDialog() && window.otherNetworksDialog()->isVisible());
    // Escape leaves everything as it was: no targets, nothing kept.
    QTest::keyClick(window.otherNetworksDialog(), Qt::Key_Escape);
    QTRY_VERIFY(!window.otherNetworksDialog());
    QVERIFY(window.targets().isEmpty());
    QVERIFY(QDir(m_config->path()).isEmpty());
}

void OtherNetworksTest::badEntries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");

    QTest::newRow("words") << u"10.89.1.0/28\nprinters"_s << u"'printers': no IPv4 address"_s;
    QTest::newRow("a block too large") << u"10.89.0.0/12"_s << u"'10.89.0.0/12': the block holds"_s;
    QTest::newRow("multicast") << u"10.89.1.1, 224.0.0.1"_s << u"'224.0.0.1': multicast"_s;
    QTest::newRow("loopback") << u"127.0.0.1"_s << u"'127.0.0.1': loopback"_s;
}

void OtherNetworksTest::badEntries()
{
    QFETCH(QString, text);
    QFETCH(QString, named);
    UDPServe &window = open();
    window.editOtherNetworks();
    QTRY_VERIFY(window.otherNetworksDialog());
    OtherNetworksDialog *dialog = window.otherNetworksDialog();
    dialog->setTargetsText(text);
    QVERIFY2(dialog->checkText().contains(named), qPrintable(dialog->checkText()));
    QVERIFY(!okButton(dialog)->isEnabled());
    QTest::keyClick(dialog->findChild<QPlainTextEdit *>(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(dialog->isVisible());
    QVERIFY(window.targets().isEmpty());
}

void OtherNetworksTest::withoutTargetsNothingIsKept()
{
    UDPServe &window = open();
    QTRY_COMPARE_WITH_TIMEOUT(foundSerials(*window.deviceTable()), serialsOf(LocalDevices, 0),
                              Bound);
    // Confirmed empty: nothing written, no folder made.
    window.editOtherNetworks();
    QTRY_VERIFY(window.otherNetworksDialog());
    window.otherNetworksDialog()->setTargetsText(u" , \n"_s);
    window.otherNetworksDialog()->accept();
    QTRY_VERIFY(!window.otherNetworksDialog());
    QVERIFY(QDir(m_config->path()).isEmpty());

    // Targets given and then taken away again: the file goes with them.
    window.editOtherNetworks();
    QTRY_VERIFY(window.otherNetworksDialog());
    window.otherNetworksDialog()->setTargetsText(u"10.89.1.1"_s);
    window.otherNetworksDialog()->accept();
    QTRY_VERIFY(!window.otherNetworksDialog());
    QVERIFY(QFile::exists(TargetsFilePath()));
    window.editOtherNetworks();
    QTRY_VERIFY(window.otherNetworksDialog());
    window.otherNetworksDialog()->setTargetsText(QString());
    window.otherNetworksDialog()->accept();
    QTRY_VERIFY(!window.otherNetworksDialog());
    QVERIFY(!QFile::exists(TargetsFilePath()));
    QVERIFY(window.targets().isEmpty());
}

void OtherNetworksTest::keptTargetThatIsNone()
{
    QVERIFY(QDir().mkpath(m_config->path() + u"/vantrel-scanner"_s));
    QFile kept(TargetsFilePath());
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("10.89.1.0/28\n10.89.1.999\n");
    kept.close();

    UDPServe &window = open();
    // The warning names the file and the entry; the local devices are found as always.
    QTRY_VERIFY_WITH_TIMEOUT(window.failureDialog() && window.failureDialog()->isVisible(), Bound);
    QVERIFY2(window.failureDialog()->informativeText().contains(TargetsFilePath()),
             qPrintable(window.failureDialog()->informativeText()));
    QVERIFY2(window.failureDialog()->informativeText().contains(u"'10.89.1.999'"_s),
             qPrintable(window.failureDialog()->informativeText()));
    QVERIFY(window.targets().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(foundSerials(*window.deviceTable()), serialsOf(LocalDevices, 0),
                              Bound);
    // The dialog shows what the file holds, to be corrected.
    window.editOtherNetworks();
    QTRY_VERIFY(window.otherNetworksDialog());
    QCOMPARE(window.otherNetworksDialog()->targetsText(), u"10.89.1.0/28\n10.89.1.999\n"_s);
}

void OtherNetworksTest::refreshDuringASweep()
{
    UDPServe &window = open();
    // The scan at the window's opening is over first: an answer to it still on its way after
    // the Refresh would take a row in the new table.
    QTRY_COMPARE_WITH_TIMEOUT(foundSerials(*window.deviceTable()), serialsOf(LocalDevices, 0),
                              Bound);
    window.editOtherNetworks();
    QTRY_VERIFY(window.otherNetworksDialog());
    window.otherNetworksDialog()->setTargetsText(u"10.89.0.0/16"_s);
    window.otherNetworksDialog()->accept();
    QTRY_VERIFY(!window.otherNetworksDialog());

    window.cmdRefresh->click();
    QTRY_COMPARE_WITH_TIMEOUT(foundSerials(*window.deviceTable()),
                              serialsOf(LocalDevices, Routed::hostCount()), Bound);
    QVERIFY(window.sweep()->isRunning());
    QCOMPARE(window.sweep()->total(), quint64(65'534));
    QTRY_VERIFY_WITH_TIMEOUT(window.sweep()->sentCount() > 2'000, Bound);

    // Refresh during the sweep: the sweep starts afresh with the scan, and each device takes
    // one row again.
    window.cmdRefresh->click();
    QVERIFY(window.sweep()->isRunning());
    QVERIFY2(window.sweep()->sentCount() < 2'000,
             qPrintable(QString::number(window.sweep()->sentCount())));
    QTRY_COMPARE_WITH_TIMEOUT(foundSerials(*window.deviceTable()),
                              serialsOf(LocalDevices, Routed::hostCount()), Bound);
    // Closing during the sweep stops it.
    m_window.reset();
}

void OtherNetworksTest::targetsWithoutTheBroadcast()
{
    QVERIFY(QDir().mkpath(m_config->path() + u"/vantrel-scanner"_s));
    QFile kept(TargetsFilePath());
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("10.89.1.0/24\n");
    kept.close();
    // An IPsec policy that blocks: the kernel refuses the broadcast on the one adapter.
    QCOMPARE(
        Segments::run({u"ip"_s, u"xfrm"_s, u"policy"_s, u"add"_s, u"dst"_s, u"255.255.255.255/32"_s,
                       u"dev"_s, u"scan0"_s, u"dir"_s, u"out"_s, u"action"_s, u"block"_s}),
        QString());
    UDPServe &window = open();
    // The warning tells of the broadcast; the routed devices are found all the same.
    QTRY_VERIFY_WITH_TIMEOUT(window.failureDialog() && window.failureDialog()->isVisible(), Bound);
    QCOMPARE(window.failureDialog()->text(), u"The scanner cannot send its request."_s);
    QTRY_COMPARE_WITH_TIMEOUT(foundSerials(*window.deviceTable()),
                              serialsOf(0, Routed::hostCount()), Bound);
    QCOMPARE(Segments::run({u"ip"_s, u"xfrm"_s, u"policy"_s, u"flush"_s}), QString());
}

QTEST_MAIN(OtherNetworksTest)
#include "tst_othernetworks.moc"
