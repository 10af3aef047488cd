#include "support/oddfiles.h"
#include "support/privatenetwork.h"
#include "support/trycompare.h"
#include "table/celltext.h"
#include "window/scannerarguments.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// vantrel-scanner of this build, started with these arguments in this environment.
void startScanner(QProcess &scanner, const QStringList &arguments,
                  const QProcessEnvironment &environment)
{
    scanner.setProcessEnvironment(environment);
    // The folder comes from the test's own environment, not from the one passed to the child. If
    // the variable is unset, the path becomes "/vantrel-scanner".
    scanner.start(qEnvironmentVariable("VANTREL_TOOLS_DIR") + u"/vantrel-scanner"_s, arguments);
}

// The environment of a session over SSH: no display of any kind, or only an X display that
// `x11Display` names.
QProcessEnvironment withoutDisplay(const QString &x11Display = {})
{
    // Starts from the full environment, so that other variables the program may need, such as
    // library paths, stay as they are.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value such as "offscreen", inherited from the test run, would
    // let Qt open a window with no display at all.
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        environment.remove(name);
    // An empty name leaves DISPLAY unset rather than set to an empty value.
    if (!x11Display.isEmpty())
        environment.insert(u"DISPLAY"_s, x11Display);
    return environment;
}

} // namespace

// The window's command line: what prints and ends sends nothing; with no argument the window
// opens and scans, as it always has, whatever its kept targets are.
class ScannerCommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void localX11Display_data();
    void localX11Display();
    void endsWithoutScanning_data();
    void endsWithoutScanning();
    void noArgumentScans();
    void keptTargetsHoldNothingUp_data();
    void keptTargetsHoldNothingUp();
};

void ScannerCommandLineTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void ScannerCommandLineTest::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The action travels as an int, so the enum needs no registration with Qt's meta-type system;
    // the test casts the parsed value likewise.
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
    // QApplication would normally take such options out of the arguments itself; here they must be
    // refused like any unknown one. The error names the first offender, so "offscreen" goes
    // unmentioned.
    QTest::newRow("Qt's own options too")
        << QStringList {u"-platform"_s, u"offscreen"_s} << int(ScannerArguments::UsageError)
        << u"unknown option '-platform'"_s;
    // An error outranks an action already chosen: --help comes first here, and the result is still
    // UsageError.
    QTest::newRow("an argument, even after --help")
        << QStringList {u"--help"_s, u"10.0.0.1"_s} << int(ScannerArguments::UsageError)
        << u"unexpected argument '10.0.0.1': the window takes none"_s;
}

void ScannerCommandLineTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, error);

    // The parser expects the program's name as the first entry, as in
    // QCoreApplication::arguments(), so it is put in front of each row's list.
    const ScannerArguments parsed
        = ParseScannerArguments(QStringList {u"vantrel-scanner"_s} + arguments);
    QCOMPARE(int(parsed.action), action);
    QCOMPARE(parsed.errorText, error);
}

void ScannerCommandLineTest::localX11Display_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("number"); // -1: none local

    QTest::newRow(":0") << u":0"_s << 0;
    // The part after the dot is the screen, not the display: ":12.1" gives 12.
    QTest::newRow("a screen") << u":12.1"_s << 12;
    QTest::newRow("unix:") << u"unix:3"_s << 3;
    // A host name means a TCP connection, even when it is localhost, so there is no local display
    // number to report.
    QTest::newRow("forwarded by SSH") << u"localhost:10.0"_s << -1;
    QTest::newRow("another host") << u"example.com:0"_s << -1;
    QTest::newRow("nonsense") << u":x"_s << -1;
    QTest::newRow("empty") << QString() << -1;
}

void ScannerCommandLineTest::localX11Display()
{
    QFETCH(QString, display);
    QFETCH(int, number);

    // An absent result is turned into -1, which no display number can be, so one int column covers
    // both outcomes.
    QCOMPARE(LocalX11Display(display).value_or(-1), number);
}

void ScannerCommandLineTest::endsWithoutScanning_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display"); // "offscreen": the tests' own; else the X display
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("errors");

    // Taken from the program's own function, so a change of wording needs no change here. What is
    // tested is that the help goes to standard output whole, with nothing beside it.
    const QByteArray help = ScannerHelpText().toUtf8();
    const QString offscreen = u"offscreen"_s;
    const QByteArray noDisplay = "vantrel-scanner: there is no display to open the window on; "
                                 "vantrel-scan scans from a terminal.\n";
    QTest::newRow("help") << QStringList {u"--help"_s} << offscreen << 0 << help << QByteArray();
    // The empty display removes every display variable, so help has to be printed before a window
    // system is needed.
    QTest::newRow("help needs no display")
        << QStringList {u"-h"_s} << QString() << 0 << help << QByteArray();
    QTest::newRow("version") << QStringList {u"--version"_s} << offscreen << 0
                             << "vantrel-scanner (Vantrel Network Scanner) 1.0.0\n"
                                "Copyright (C) 2026 Vantrel. All rights reserved.\n"_ba
                             << QByteArray();
    // Status 2 stands for a wrong command line and 1 for a missing display; both leave standard
    // output empty and explain themselves on standard error.
    QTest::newRow("an argument") << QStringList {u"eth0"_s} << offscreen << 2 << QByteArray()
                                 << "vantrel-scanner: unexpected argument 'eth0': the window "
                                    "takes none\nUsage: vantrel-scanner [--help | --version]\n"_ba;
    QTest::newRow("no display") << QStringList {} << QString() << 1 << QByteArray() << noDisplay;
    // Nothing listens for it in this private network: a DISPLAY left over from a session gone.
    QTest::newRow("an X display no server holds")
        << QStringList {} << u":97"_s << 1 << QByteArray() << noDisplay;
}

void ScannerCommandLineTest::endsWithoutScanning()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, errors);

    // Has to listen before the program starts, or a request sent early could be missed and the
    // count of zero would prove nothing.
    DeviceSide devices;
    QVERIFY(devices.isListening());
    QProcess scanner;
    // The "offscreen" rows run in the tests' own environment; for the others the value becomes
    // DISPLAY, or no display if it is empty.
    startScanner(scanner, arguments,
                 display == u"offscreen" ? QProcessEnvironment::systemEnvironment()
                                         : withoutDisplay(display));
    // A program that wrongly opened its window would keep running, so the time limit turns that
    // into a failure.
    QVERIFY2(scanner.waitForFinished(60000), "vantrel-scanner did not end by itself");
    // Checked before the exit code, which means something only if the process did not crash.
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
    // Still running after its request: the window stays open, unlike the runs above that end by
    // themselves.
    QCOMPARE(scanner.state(), QProcess::Running);
    scanner.kill();
    // Waits for the killed process to be gone, since a QProcess should not be destroyed while its
    // program runs.
    QVERIFY(scanner.waitForFinished(30000));
}

void ScannerCommandLineTest::keptTargetsHoldNothingUp_data()
{
    QTest::addColumn<int>("kind"); // an OddFile::Kind; -1: a file of `bytes`
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("warning"); // a part of the warning on standard error

    QTest::newRow("a FIFO without a writer")
        << int(OddFile::FifoWithoutWriter) << QByteArray()
        << "cannot be read: it is a pipe (a FIFO), not a file."_ba;
    QTest::newRow("a FIFO whose writer writes nothing")
        << int(OddFile::FifoWithSilentWriter) << QByteArray()
        << "cannot be read: it is a pipe (a FIFO), not a file."_ba;
    QTest::newRow("500,000 NUL bytes")
        << -1 << QByteArray(500'000, '\0') << "(500,000 characters): no IPv4 address"_ba;
    QTest::newRow("an entry that commands a terminal")
        << -1 << "10.89.1.0/28\n\x1b]0;owned\x07\xe2\x80\xae\x1b[2J"_ba + QByteArray(5000, 'x')
        << "'\\x1B]0;owned\\x07\\u202E\\x1B[2J"_ba;
}

void ScannerCommandLineTest::keptTargetsHoldNothingUp()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, warning);

    QTemporaryDir config;
    QVERIFY(QDir().mkpath(config.filePath(u"vantrel-scanner"_s)));
    const QString path = config.filePath(u"vantrel-scanner/targets"_s);
    std::optional<OddFile> odd;
    if (kind >= 0) {
        odd.emplace(OddFile::Kind(kind), path);
        QVERIFY(odd->isMade());
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    DeviceSide devices;
    QVERIFY(devices.isListening());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, config.path());
    QProcess scanner;
    startScanner(scanner, {}, environment);

    // The window opens and scans as always; its warning names the file.
    const qsizetype requests = devices.awaitRequests(1).size();
    QByteArray errors;
    const bool warned = waitThroughEventLoop(
        [&] {
            errors += scanner.readAllStandardError();
            return errors.contains(warning);
        },
        60000);
    scanner.kill();
    QVERIFY(scanner.waitForFinished(30000));
    if (odd)
        odd->release();
    errors += scanner.readAllStandardError();
    QCOMPARE(requests, 1);
    QVERIFY2(warned, errors.left(2000).constData());
    QVERIFY2(
        errors.contains("The scanner cannot ask the other networks. " + QFile::encodeName(path)),
        errors.left(2000).constData());

    // Short, and nothing of the file that could hide or command what shows it.
    QVERIFY2(errors.size() < 2000, errors.left(2000).constData());
    const QString text = QString::fromUtf8(errors);
    QVERIFY2(
        std::none_of(text.begin(), text.end(),
                     [](QChar c) { return c != u'\n' && IsHiddenCharacter(c.unicode()); }),
        qPrintable(
            VisibleText(text, KeptControls::TabAndLineBreaks, Backslashes::AsTheyAre).left(2000)));
}

// No GUI application is created, so this test needs no display itself; windows exist only in the
// child processes.
QTEST_GUILESS_MAIN(ScannerCommandLineTest)
#include "tst_scannercommandline.moc"
