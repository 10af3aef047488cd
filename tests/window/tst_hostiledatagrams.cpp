#include "devicetable.h"
#include "picturebutton.h"
#include "scannerfixture.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

// More datagrams than the table can take, and datagrams nobody should send in numbers.
class HostileDatagramsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void moreAnswersThanRows();
};

void HostileDatagramsTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void HostileDatagramsTest::moreAnswersThanRows()
{
    // A burst of more answers than the table has rows: row 32767 is filled, every later answer
    // is ignored, nothing is overwritten, and the caption stays right. The simulator takes
    // the devices' side of the network here, pacing its burst: this is about the table's
    // limit, not about speed.
    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(
        qEnvironmentVariable("VANTREL_TOOLS_DIR") + u"/vantrel-device-sim"_s,
        {u"--burst"_s, u"32800"_s, u"--burst-pause-us"_s, u"300"_s, u"--requests"_s, u"1"_s});
    QVERIFY(simulator.waitForReadyRead(10000));
    QVERIFY(simulator.readLine().startsWith("listening on"));
    UDPServe window;
    window.show(); // the request goes out at load
    QTRY_COMPARE_WITH_TIMEOUT(simulator.state(), QProcess::NotRunning, 60000);
    QCOMPARE(simulator.exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(
        window.deviceTable()->CellText(DeviceTable::MaxDataRows, DeviceTable::Number), u"32767"_s,
        60000);
    const QString lastDescription
        = window.deviceTable()->CellText(DeviceTable::MaxDataRows, DeviceTable::Description);
    QTest::qWait(500); // the answers beyond the table's rows
    QCOMPARE(window.deviceTable()->RowCount(), DeviceTable::MaxDataRows + 1);
    QCOMPARE(window.deviceTable()->CellText(DeviceTable::MaxDataRows, DeviceTable::Description),
             lastDescription);
    QCOMPARE(lastDescription, u"Simulated device 32767"_s);
    QCOMPARE(window.tFoundDevice->text(), u" 32767 device found"_s);
    QVERIFY(window.Text1->toPlainText().endsWith(u"Simulated device 32800"_s));
}

QTEST_MAIN(HostileDatagramsTest)
#include "tst_hostiledatagrams.moc"
