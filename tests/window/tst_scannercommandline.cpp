#include "privatenetwork.h"
#include "window/scannerarguments.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// vantrel-scanner of this build, started with these arguments in this environment.
void startScanner(QProcess &scanner, const QStringList &arguments,
                  const QProcessEnvironment &environment)
{
    scanner.setProcessEnvironment(environment);
    scanner.start(qEnvironmentVariable("VANTREL_TOOLS_DIR") + u"/vantrel-scanner"_s, arguments);
}

// The environment of a session over SSH: no display of any kind.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        environment.remove(name);
    return environment;
}

} // namespace

// The window's command line: what prints and ends sends nothing; with no argument the window
// opens and scans, as it always has.
class ScannerCommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void endsWithoutScanning_data();
    void endsWithoutScanning();
    void noArgumentScans();
};

void ScannerCommandLineTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void ScannerCommandLineTest::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("error");

    QTest::newRow("none") << QStringList {} << int(ScannerArguments::OpenWindow) << QString();
    QTest::newRow("--help") << QStringList {u"--help"_s} << int(ScannerArguments::ShowHelp)
                            << QString();
    QTest::newRow("-h") << QStringList {u"-h"_s} << int(ScannerArguments::ShowHelp) << QString();
    QTest::newRow("--version") << QStringList {u"--version"_s} << int(ScannerArguments::ShowVersion)
                               << QString();
    QTest::newRow("-V then -h: the first decides")
        << QStringList {u"-V"_s, u"-h"_s} << int(ScannerArguments::ShowVersion) << QString();
    QTest::newRow("an unknown option")
        << QStringList {u"--scan"_s} << int(ScannerArguments::UsageError)
        << u"unknown option '--scan'"_s;
    QTest::newRow("Qt's own options too")
        << QStringList {u"-platform"_s, u"offscreen"_s} << int(ScannerArguments::UsageError)
        << u"unknown option '-platform'"_s;
    QTest::newRow("an argument, even after --help")
        << QStringList {u"--help"_s, u"10.0.0.1"_s} << int(ScannerArguments::UsageError)
        << u"unexpected argument '10.0.0.1': the window takes none"_s;
}

void ScannerCommandLineTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, error);

    const ScannerArguments parsed
        = ParseScannerArguments(QStringList {u"vantrel-scanner"_s} + arguments);
    QCOMPARE(int(parsed.action), action);
    QCOMPARE(parsed.errorText, error);
}

void ScannerCommandLineTest::endsWithoutScanning_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("errors");

    const QByteArray help = ScannerHelpText().toUtf8();
    QTest::newRow("help") << QStringList {u"--help"_s} << true << 0 << help << QByteArray();
    QTest::newRow("help needs no display")
        << QStringList {u"-h"_s} << false << 0 << help << QByteArray();
    QTest::newRow("version") << QStringList {u"--version"_s} << true << 0
                             << "vantrel-scanner (Vantrel Network Scanner) 1.0.0\n"
                                "Copyright (C) 2026 Vantrel. All rights reserved.\n"_ba
                             << QByteArray();
    QTest::newRow("an argument") << QStringList {u"eth0"_s} << true << 2 << QByteArray()
                                 << "vantrel-scanner: unexpected argument 'eth0': the window "
                                    "takes none\nUsage: vantrel-scanner [--help | --version]\n"_ba;
    QTest::newRow("no display") << QStringList {} << false << 1 << QByteArray()
                                << "vantrel-scanner: there is no display to open the window on; "
                                   "vantrel-scan scans from a terminal.\n"_ba;
}

void ScannerCommandLineTest::endsWithoutScanning()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, errors);

    DeviceSide devices;
    QVERIFY(devices.isListening());
    QProcess scanner;
    startScanner(scanner, arguments,
                 display ? QProcessEnvironment::systemEnvironment() : withoutDisplay());
    QVERIFY2(scanner.waitForFinished(60000), "vantrel-scanner did not end by itself");
    QCOMPARE(scanner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(scanner.exitCode(), status);
    QCOMPARE(scanner.readAllStandardOutput(), output);
    QCOMPARE(scanner.readAllStandardError(), errors);
    // It has ended: whatever it sent has arrived by now.
    QCOMPARE(devices.requests().size(), 0);
}

void ScannerCommandLineTest::noArgumentScans()
{
    // The same check sees the request of a window that opens: no argument, as today.
    DeviceSide devices;
    QVERIFY(devices.isListening());
    QProcess scanner;
    startScanner(scanner, {}, QProcessEnvironment::systemEnvironment());
    QCOMPARE(devices.awaitRequests(1).size(), 1);
    QCOMPARE(scanner.state(), QProcess::Running);
    scanner.kill();
    QVERIFY(scanner.waitForFinished(30000));
}

QTEST_GUILESS_MAIN(ScannerCommandLineTest)
#include "tst_scannercommandline.moc"
