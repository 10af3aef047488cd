/*
 * Checks the OpenMetrics text built from a scan's figures, above all that text sent by devices
 * cannot break its format. LabelValue() is compared row by row with the expected escapes; then
 * OpenMetricsText() gets six devices with awkward descriptions, and its whole output goes through
 * promtool and a set of exact comparisons. No scan is run: the devices are made up in memory.
 */
#include "cli/openmetrics.h"
#include "table/devicetable.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The devices differ in MAC address and description alone, so a complaint about one of them points
// at its description.
WatchedDevice device(const QString &mac, const QString &description)
{
    WatchedDevice device;
    device.row = 1;
    device.ipAddress = u"10.0.0.2"_s;
    device.serialNumber = u"42"_s;
    device.macAddress = mac;
    device.swVersion = u"1.0"_s;
    device.description = description;
    return device;
}

// What promtool says of a text: empty when it passes.
QString promtoolComplaints(const QByteArray &text)
{
    QProcess promtool;
    promtool.start(u"promtool"_s, {u"check"_s, u"metrics"_s});
    if (!promtool.waitForStarted(30000))
        return u"promtool does not start"_s;
    // Closing the channel gives promtool its end of input; without it, it would wait for more
    // until the time runs out.
    promtool.write(text);
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(60000))
        return u"promtool does not end"_s;
    const QString said = QString::fromUtf8(promtool.readAll());
    // The exit code means something only after a normal exit, so both are checked. What promtool
    // said is inserted last, so a percent sign in it is not read as a placeholder.
    if (promtool.exitStatus() != QProcess::NormalExit || promtool.exitCode() != 0)
        return u"exit %1: %2"_s.arg(promtool.exitCode()).arg(said);
    return said.trimmed();
}

} // namespace

class OpenMetricsTest : public QObject
{
    Q_OBJECT

private slots:
    void labelValues_data();
    void labelValues();
    void hostileAnswersPassPromtool();
};

void OpenMetricsTest::labelValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");

    QTest::newRow("plain") << u"Pump 7"_s << u"Pump 7"_s;
    QTest::newRow("double quote") << u"say \"hi\""_s << u"say \\\"hi\\\""_s;
    QTest::newRow("backslash") << u"C:\\dev"_s << u"C:\\\\dev"_s;
    QTest::newRow("line feed") << u"one\ntwo"_s << u"one\\ntwo"_s;
    // Only the line feed has an escape of its own here. Other control characters become visible
    // text whose backslash is doubled in turn: a carriage return gives two backslashes and x0D.
    QTest::newRow("carriage return and tab") << u"a\rb\tc"_s << u"a\\\\x0Db\\\\x09c"_s;
    QTest::newRow("escape sequence") << u"\x1b[2J"_s << u"\\\\x1B[2J"_s;
    QTest::newRow("bidi override") << u"a\u202Eb"_s << u"a\\\\u202Eb"_s;
    // Half a surrogate pair has no valid UTF-8 form, so the replacement character takes its place.
    QTest::newRow("lone surrogate") << (u"a"_s + QChar(0xD800) + u"b"_s) << u"a\uFFFDb"_s;
    QTest::newRow("wide script") << u"交换机"_s << u"交换机"_s;
}

void OpenMetricsTest::labelValues()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    QCOMPARE(LabelValue(text), label);
}

void OpenMetricsTest::hostileAnswersPassPromtool()
{
    if (QStandardPaths::findExecutable(u"promtool"_s).isEmpty()) {
        if (qEnvironmentVariable("CI") == u"true")
            QFAIL("promtool is missing: tools/install-deps installs Debian's prometheus");
        QSKIP("promtool is missing: run tools/install-deps (Debian's prometheus package)");
    }
    // Each quote doubles in length when escaped, so this is a cell at its longest with every
    // character but the ellipsis growing.
    const QString longest = QString(DeviceTable::MaxCellLength, u'"') + u"…"_s;
    const ScanFigures figures {
        {device(u"00:00:00:00:00:01"_s, u"quote \" backslash \\ \\n end\\"_s),
         device(u"00:00:00:00:00:02"_s, u"line one\nline two\r\n"_s),
         device(u"00:00:00:00:00:03"_s, u"\x01\x07\x1b]0;owned\x07\x7f\u009b"_s),
         device(u"00:00:00:00:00:04"_s, u"\uFFFD( \uFFFD"_s + QChar(0xDC00)),
         device(u"00:00:00:00:00:05"_s, longest), device(u"00:00:00:00:00:06"_s, QString())},
        3,
        40,
        2.004,
        1'797'000'000.5};
    const QByteArray text = OpenMetricsText(figures);

    QCOMPARE(promtoolComplaints(text), QString());
    QVERIFY(text.endsWith("\n# EOF\n"));
    // One info series a device, each on one line, and the figures as they were.
    static const QRegularExpression info(u"^vantrel_scan_device_info\\{.*\\} 1$"_s,
                                         QRegularExpression::MultilineOption);
    // The dot does not match a line feed, so a raw one inside a label would split its series and
    // leave fewer than six matches.
    QCOMPARE(QString::fromUtf8(text).count(info), figures.devices.size());
    QVERIFY(text.contains("\nvantrel_scan_devices 6\n"));
    QVERIFY(text.contains("\nvantrel_scan_lost_answers 3\n"));
    QVERIFY(text.contains("\n# TYPE vantrel_scan_answers_over_table gauge\n"
                          "vantrel_scan_answers_over_table 40\n"));
    QVERIFY(text.contains("\nvantrel_scan_duration_seconds 2.004\n"));
    QVERIFY(text.contains("\nvantrel_scan_last_success_timestamp_seconds 1797000000.500\n"));
    // The description holds a backslash followed by the letter n, not a line feed, so it comes out
    // with two backslashes. The final backslash is doubled too, or it would escape the closing
    // quote.
    const QByteArray quoted = "description=\"quote \\\" backslash \\\\ \\\\n end\\\\\"";
    QVERIFY2(text.contains(quoted), text.constData());
    QVERIFY(text.contains("description=\"line one\\nline two\\\\x0D\\n\""));
    QVERIFY(!text.contains('\x1b'));
    // An invalid byte would decode to the replacement character and come back as different bytes.
    QCOMPARE(QString::fromUtf8(text).toUtf8(), text); // valid UTF-8 throughout
}

QTEST_GUILESS_MAIN(OpenMetricsTest)
#include "tst_openmetrics.moc"
