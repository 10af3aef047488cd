#include "scanrun.h"
#include "support/privatenetwork.h"
#include "support/scriptlines.h"
#include "support/simulator.h"
#include "table/celltext.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Descriptions that try every way to mislead a script or a terminal: a literal escape beside a
// real one, formulas, tabs and line breaks, bidi and zero-width characters, backslashes.
const QStringList Hostile {
    u"\\x1B is text, \x1b[2J is not"_s,
    u"=HYPERLINK(\"http://example.com/\") -2+3"_s,
    u"tab\there, a line\r\nand a return\r!"_s,
    u"\u202Eevil\u202C \u2066iso\u2069 \u200E\u200F \u200B\uFEFF \u2028\u2029 \u0085\u009B"_s,
    u"C:\\dir\\ \\\\server \\n no break \\"_s,
    u"国标设备"_s,
};

QStringList simulatorArguments(const QStringList &descriptions)
{
    QStringList arguments;
    for (int i = 0; i < descriptions.size(); ++i)
        arguments << u"--device"_s
                  << u"10.88.0.%1,02:00:00:00:00:%2,1.%1,%1,"_s.arg(i + 2).arg(i + 10)
                + descriptions[i];
    return arguments;
}

// vantrel-scan with these arguments on a pseudo-terminal of script(1), which takes both its
// output and its errors: what the terminal got, or a failure with what it said.
QByteArray onTerminal(const QStringList &arguments, int &exitCode,
                      const QProcessEnvironment &environment
                      = QProcessEnvironment::systemEnvironment())
{
    QProcess terminal;
    terminal.setProcessEnvironment(environment);
    terminal.start(
        u"script"_s,
        {u"--quiet"_s, u"--return"_s, u"--command"_s,
         qEnvironmentVariable("VANTREL_TOOLS_DIR") + u"/vantrel-scan "_s + arguments.join(u' '),
         u"/dev/null"_s});
    if (!terminal.waitForFinished(120000)) {
        terminal.kill();
        terminal.waitForFinished(5000);
        exitCode = -1;
        return "script did not end: " + terminal.errorString().toUtf8();
    }
    exitCode = terminal.exitCode();
    return terminal.readAllStandardOutput();
}

// The characters of a terminal's text that could hide or reorder it, other than the line ends
// of the terminal itself, the live count's own sequence and the separators of tab-separated
// lines.
QString hiddenCharactersIn(QByteArray screen, bool tabsAllowed)
{
    screen.replace("\r\x1b[K", "");
    QString hidden;
    for (const char32_t c : QString::fromUtf8(screen).toUcs4()) {
        if (IsHiddenCharacter(c) && c != u'\n' && c != u'\r' && !(tabsAllowed && c == u'\t'))
            hidden += u"U+%1 "_s.arg(uint(c), 4, 16, QChar(u'0'));
    }
    return hidden;
}

} // namespace

// vantrel-scan as scripts and terminals use it.
class ScanForScriptsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tabSeparatedReadsBack();
    void terminalShowsEveryEscape_data();
    void terminalShowsEveryEscape();
    void localeEncoding();
    void countIsTheExitStatus_data();
    void countIsTheExitStatus();
    void quietAndFinalCount_data();
    void quietAndFinalCount();
    void helpIntoAFullDisk();
    void printingSendsNothing_data();
    void printingSendsNothing();

private:
    QTemporaryDir m_locales;
};

void ScanForScriptsTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void ScanForScriptsTest::tabSeparatedReadsBack()
{
    // Into a pipe, each line holds the table's values, and reads back to them exactly.
    Simulator simulator;
    QVERIFY(simulator.start(simulatorArguments(Hostile)));
    ScanRun scan({u"--count=6"_s, u"--time=60"_s});
    QVERIFY(scan.finish());
    QVERIFY2(scan.exitedWith(0), scan.errors().constData());
    QCOMPARE(scan.errors(), QByteArray());
    const QList<QStringList> lines = ReadScriptLines(QString::fromUtf8(scan.output()));
    QCOMPARE(lines.size(), Hostile.size());
    for (int i = 0; i < Hostile.size(); ++i) {
        const QStringList expected {QString::number(i + 1), u"10.88.0.%1"_s.arg(i + 2),
                                    QString::number(i + 2), u"02:00:00:00:00:%1"_s.arg(i + 10),
                                    u"1.%1"_s.arg(i + 2),   Hostile[i]};
        QCOMPARE(lines[i], expected);
    }
    // The literal escape and the real one read apart on the line itself too.
    QVERIFY(scan.output().contains("\t\\\\x1B is text, \\x1B[2J is not\n"));
}

void ScanForScriptsTest::terminalShowsEveryEscape_data()
{
    QTest::addColumn<QString>("format");

    QTest::newRow("table") << u"table"_s;
    QTest::newRow("tsv") << u"tsv"_s;
}

void ScanForScriptsTest::terminalShowsEveryEscape()
{
    // On a terminal nothing hidden reaches the screen raw, and every escape reads one way: a
    // device's literal "\x1B" shows with its backslash doubled.
    QFETCH(QString, format);

    Simulator simulator;
    QVERIFY(simulator.start(simulatorArguments(Hostile)));
    int exitCode = 0;
    const QByteArray screen
        = onTerminal({u"--format="_s + format, u"--count=6"_s, u"--time=60"_s}, exitCode);
    QCOMPARE(exitCode, 0);
    QCOMPARE(hiddenCharactersIn(screen, format == u"tsv"), QString());
    if (format == u"tsv")
        QCOMPARE(screen.count('\t'), Hostile.size() * 5);
    for (const QByteArray &shown :
         {"\\\\x1B is text, \\x1B[2J is not"_ba,
          "\\u202Eevil\\u202C \\u2066iso\\u2069 \\u200E\\u200F \\u200B\\uFEFF \\u2028\\u2029 "
          "\\u0085\\u009B"_ba,
          "\xe5\x9b\xbd\xe6\xa0\x87\xe8\xae\xbe\xe5\xa4\x87"_ba})
        QVERIFY2(screen.contains(shown), screen.constData());
}

void ScanForScriptsTest::localeEncoding()
{
    // A terminal in zh_CN.GB18030 gets the table in GB18030; JSON stays UTF-8. The locale is
    // made for this test alone.
    QVERIFY(m_locales.isValid());
    const QString made = madeLocale(m_locales.path(), u"zh_CN"_s, u"GB18030"_s);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LOCPATH"_s, m_locales.path());
    environment.insert(u"LC_ALL"_s, u"zh_CN.GB18030"_s);

    Simulator simulator;
    QVERIFY(simulator.start(simulatorArguments({u"国标设备 \u202E"_s})));
    const QByteArray gb18030 = "\xb9\xfa\xb1\xea\xc9\xe8\xb1\xb8";
    const QByteArray utf8 = "\xe5\x9b\xbd\xe6\xa0\x87";
    int exitCode = 0;
    const QByteArray screen
        = onTerminal({u"--format=table"_s, u"--count=1"_s, u"--time=60"_s}, exitCode, environment);
    QCOMPARE(exitCode, 0);
    QVERIFY2(screen.contains("  " + gb18030 + " \\u202E\r\n"), screen.toHex(' ').constData());
    QVERIFY2(!screen.contains(utf8), screen.toHex(' ').constData());

    for (const auto &[format, bytes] :
         {std::pair {u"--format=tsv"_s, gb18030}, std::pair {u"--format=json"_s, utf8},
          std::pair {u"--format=csv"_s, utf8}}) {
        ScanRun scan;
        scan.process().setProcessEnvironment(environment);
        scan.start({format, u"--count=1"_s, u"--time=60"_s});
        QVERIFY(scan.finish());
        QVERIFY2(scan.exitedWith(0), scan.errors().constData());
        QVERIFY2(scan.output().contains(bytes), qPrintable(format));
    }
}

void ScanForScriptsTest::countIsTheExitStatus_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("status");

    // The simulator answers for four devices.
    QTest::newRow("as many as answer") << 4 << 0;
    QTest::newRow("one more than answer") << 5 << 1;
}

void ScanForScriptsTest::countIsTheExitStatus()
{
    // A script that waits for its devices learns whether they all came.
    QFETCH(int, count);
    QFETCH(int, status);

    Simulator simulator;
    QVERIFY(simulator.start({}));
    ScanRun scan({u"--count"_s, QString::number(count), u"--time=3"_s});
    QVERIFY(scan.finish());
    QVERIFY2(scan.exitedWith(status), scan.errors().constData());
    QCOMPARE(scan.output().count('\n'), 4);
}

void ScanForScriptsTest::quietAndFinalCount_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("lastLine"); // empty: no count at all

    QTest::newRow("one device") << QStringList {u"--count=1"_s} << "1 device found\r\n"_ba;
    QTest::newRow("four devices") << QStringList {u"--count=4"_s} << "4 devices found\r\n"_ba;
    QTest::newRow("quiet") << QStringList {u"--count=4"_s, u"--quiet"_s} << QByteArray();
}

void ScanForScriptsTest::quietAndFinalCount()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, lastLine);

    Simulator simulator;
    QVERIFY(simulator.start({}));
    int exitCode = 0;
    const QByteArray screen
        = onTerminal(arguments + QStringList {u"--format=jsonl"_s, u"--time=60"_s}, exitCode);
    QCOMPARE(exitCode, 0);
    if (lastLine.isEmpty()) {
        QVERIFY2(!screen.contains("Listening") && !screen.contains("found"), screen.constData());
        QVERIFY2(!screen.contains('\x1b'), screen.constData());
    } else {
        QVERIFY2(screen.endsWith(lastLine), screen.constData());
    }
}

void ScanForScriptsTest::helpIntoAFullDisk()
{
    for (const QString &option : {u"--help"_s, u"-V"_s}) {
        ScanRun run;
        run.process().setStandardOutputFile(u"/dev/full"_s);
        run.start({option});
        QVERIFY(run.finish());
        QVERIFY2(run.exitedWith(2), run.errors().constData());
        QVERIFY2(run.errors().startsWith("vantrel-scan: the ")
                     && run.errors().endsWith(" cannot be written: No space left on device.\n"),
                 run.errors().constData());
    }
}

void ScanForScriptsTest::printingSendsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output"); // how it begins

    QTest::newRow("--help") << QStringList {u"--help"_s} << 0 << "Usage: vantrel-scan "_ba;
    QTest::newRow("-h") << QStringList {u"-h"_s} << 0 << "Usage: vantrel-scan "_ba;
    QTest::newRow("--version") << QStringList {u"--version"_s} << 0 << "vantrel-scan ("_ba;
    QTest::newRow("-V") << QStringList {u"-V"_s} << 0 << "vantrel-scan ("_ba;
    QTest::newRow("a wrong format")
        << QStringList {u"--format"_s, u"-t"_s, u"1"_s} << 2 << QByteArray();
}

void ScanForScriptsTest::printingSendsNothing()
{
    // What only prints never broadcasts: the devices' side sees no request.
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, output);

    DeviceSide devices;
    QVERIFY(devices.isListening());
    ScanRun run(arguments);
    QVERIFY(run.finish());
    QVERIFY2(run.exitedWith(status), run.errors().constData());
    QVERIFY2(run.output().startsWith(output), run.output().constData());
    // It has ended: whatever it sent has arrived by now.
    QCOMPARE(devices.requests().size(), 0);
}

QTEST_GUILESS_MAIN(ScanForScriptsTest)
#include "tst_scanforscripts.moc"
