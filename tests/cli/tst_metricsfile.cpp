/*
 * Runs vantrel-scan as a child process and checks where its OpenMetrics text ends up: in the file
 * named by -o, on standard output, or nowhere because the run is refused. Each data row sets up a
 * temporary folder, starts one scan, then compares exit code, error text, output and the folder's
 * names with what the row expects. The refusal test also describes the victim's file and the
 * planted entry before and after the run, so a change to either shows as a differing text. Exit
 * code 2 stands for a refusal, 1 for a scan that no device answered.
 */
#include "scanrun.h"
#include "support/privatenetwork.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Serves both as the victim's file and as the file planted for another user; described() includes
// a regular file's text, so an overwrite of either shows.
const QByteArray VictimText = "echo the victim's own profile\n";

// Runs the command with standard output closed.
const QStringList OutputClosed {u"sh"_s, u"-c"_s, u"exec \"$@\" >&-"_s, u"sh"_s};

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// A short write counts as failure. The file is closed on return, so the next reader of the path
// finds the bytes there.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives a marker text instead of failing, so that a comparison shows the unreadable file. Opening
// follows links, which is why described() calls this for regular files alone.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// What is at a path, without following it.
QString described(const QString &path)
{
    struct stat status = {};
    if (::lstat(encoded(path).constData(), &status) != 0)
        return u"nothing"_s;
    // The type is printed in decimal, the mode as four octal digits: a regular file of mode 0644
    // owned by root reads "type 32768 mode 0644 owner 0 device 0". The device number tells one
    // device node from another.
    QString text = u"type %1 mode %2 owner %3 device %4"_s.arg(status.st_mode & S_IFMT)
                       .arg(status.st_mode & 07777, 4, 8, QChar(u'0'))
                       .arg(status.st_uid)
                       .arg(status.st_rdev);
    if (S_ISLNK(status.st_mode))
        text += u" to "_s + QFile::symLinkTarget(path);
    // Nothing but a regular file is opened: reading a FIFO without a writer would block the test.
    if (S_ISREG(status.st_mode))
        text += u": "_s + QString::fromUtf8(contents(path));
    return text;
}

// Without System, QDir leaves out FIFOs, device nodes and dangling links; without Hidden, a
// leftover whose name starts with a dot would go unnoticed.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

// Whether a text is the metrics of one scan, once.
bool isMetrics(const QByteArray &text)
{
    // The count rejects a text written twice, which would still start and end correctly.
    return text.startsWith("# HELP vantrel_scan_") && text.endsWith("\n# EOF\n")
        && text.count("# EOF") == 1;
}

// Why this process cannot plant another user's files here, or nothing.
QString whyNoOtherUser()
{
    if (::geteuid() != 0)
        return u"planting another user's files needs root"_s;
    // Root inside a user namespace can give files only to users mapped there; lchown() to an
    // unmapped one fails.
    if (!Unprivileged::mapsUser(Unprivileged::Nobody))
        return u"this user namespace maps no other user to plant files as"_s;
    return QString();
}

} // namespace

class MetricsFileTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the others, so the requirement is stated once for all of them.
    void initTestCase() { REQUIRE_PRIVATE_NETWORK(); }
    void refused_data();
    void refused();
    void standardOutput_data();
    void standardOutput();
    void outputClosed_data();
    void outputClosed();
};

void MetricsFileTest::refused_data()
{
    // Octal, with the sticky bit in front: 01777 is a folder open to all like /tmp, 0777 the same
    // without that bit.
    QTest::addColumn<int>("folderMode");
    // What another user planted at the name: "link" (to the victim's profile), "fifo",
    // "device" (as /dev/full), "file" (of the other user's), or "" nothing.
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("watch");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a link to the victim's profile in /tmp")
        << 01777 << u"link"_s << false
        << u"it is a symbolic link, which is never written through"_s;
    QTest::newRow("a watch, at its first scan")
        << 01777 << u"link"_s << true << u"it is a symbolic link, which is never written through"_s;
    QTest::newRow("a FIFO") << 01777 << u"fifo"_s << false << u"it is a FIFO, not a regular file"_s;
    QTest::newRow("a device as /dev/full")
        << 01777 << u"device"_s << false << u"it is a character device, not a regular file"_s;
    QTest::newRow("another user's file")
        << 01777 << u"file"_s << false << u"it belongs to another user (user ID 65534)"_s;
    // Nothing is planted, so this row needs no root. The folder's name is known only in refused(),
    // which puts it in place of %1.
    QTest::newRow("a folder open to all without the sticky bit")
        << 0777 << QString() << false
        << u"its folder %1 may be written by other users and has no sticky bit"_s;
}

void MetricsFileTest::refused()
{
    // The command names the file and why in one line, exits with 2 and leaves everything as
    // it was: the victim's file, what was planted, the folder.
    QFETCH(int, folderMode);
    QFETCH(QString, planted);
    QFETCH(bool, watch);
    QFETCH(QString, reason);
    // Skips this row alone; rows that plant nothing still run for an ordinary user.
    if (!planted.isEmpty())
        SKIP_UNLESS_EMPTY(whyNoOtherUser());

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString victim = base.filePath(u"victim.profile"_s);
    QVERIFY(writeFile(victim, VictimText));
    const QString folder = base.filePath(u"shared"_s);
    QVERIFY(QDir(base.path()).mkdir(u"shared"_s));
    // The mode is set apart from mkdir() because the umask would take bits away from it there.
    QCOMPARE(::chmod(encoded(folder).constData(), mode_t(folderMode)), 0);
    const QString path = folder + u"/vantrel-scan.prom"_s;
    const QByteArray name = encoded(path);
    if (planted == u"link")
        QCOMPARE(::symlink(encoded(victim).constData(), name.constData()), 0);
    else if (planted == u"fifo")
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    else if (planted == u"device") {
        const int made = ::mknod(name.constData(), S_IFCHR | 0666, ::makedev(1, 7));
        // Even root gets EPERM for a device node in a user namespace, which skips the row; a
        // different error fails at the comparison below. errno must be read before another call
        // can change it.
        SKIP_UNLESS_EMPTY(made != 0 && errno == EPERM
                              ? u"making a device node is refused here (a user namespace)"_s
                              : QString());
        QCOMPARE(made, 0);
    } else if (planted == u"file")
        QVERIFY(writeFile(path, VictimText));
    // lchown() changes the link itself. chown() would follow it and hand the victim's file to the
    // other user.
    if (!planted.isEmpty())
        QCOMPARE(::lchown(name.constData(), Unprivileged::Nobody, Unprivileged::Nobody), 0);
    // Both descriptions are taken after the last change of owner and before the scan starts, so a
    // later difference comes from the scan.
    const QString victimBefore = described(victim);
    const QString before = described(path);

    QStringList arguments {u"--time=0.2"_s, u"-f"_s, u"openmetrics"_s, u"-o"_s, path};
    if (watch)
        arguments << u"--watch=1s"_s;
    ScanRun scan(arguments);
    QVERIFY2(scan.finish(), scan.report());
    QVERIFY2(scan.exitedWith(2), scan.errors().constData());
    // The folder goes into the reason first; the path and the finished reason are then inserted in
    // one pass, so a percent sign in either is not taken for a placeholder. A reason without %1
    // stays as it is.
    QCOMPARE(QString::fromUtf8(scan.errors()),
             u"vantrel-scan: The metrics cannot be written to %1: %2.\n"_s.arg(
                 path, QString(reason).replace(u"%1"_s, folder)));
    QCOMPARE(scan.output(), QByteArray());
    QCOMPARE(described(victim), victimBefore);
    QCOMPARE(described(path), before);
    // A temporary file left beside the target would show here as a second name.
    QCOMPARE(namesIn(folder),
             planted.isEmpty() ? QStringList() : QStringList {u"vantrel-scan.prom"_s});
}

void MetricsFileTest::standardOutput_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("toStandardOutput"); // otherwise into the file "-"

    QTest::newRow("-") << u"-"_s << true;
    QTest::newRow("./- names a file") << u"./-"_s << false;
}

void MetricsFileTest::standardOutput()
{
    // "-o -" is standard output, as GNU tools read it.
    QFETCH(QString, output);
    QFETCH(bool, toStandardOutput);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ScanRun scan;
    // Set before the start, because both outputs are relative: if "-" were taken for a file name,
    // the file would appear in this folder, where namesIn() finds it.
    scan.process().setWorkingDirectory(folder.path());
    scan.start({u"--time=0.2"_s, u"-f"_s, u"openmetrics"_s, u"-o"_s, output});
    QVERIFY2(scan.finish(), scan.report());
    QVERIFY2(scan.exitedWith(1), scan.errors().constData()); // no device answered
    QCOMPARE(scan.errors(), QByteArray());
    if (toStandardOutput) {
        QVERIFY2(isMetrics(scan.output()), scan.output().constData());
        QCOMPARE(namesIn(folder.path()), QStringList());
    } else {
        QCOMPARE(scan.output(), QByteArray());
        QCOMPARE(namesIn(folder.path()), QStringList {u"-"_s});
        QVERIFY2(isMetrics(contents(folder.filePath(u"-"_s))), "not the metrics");
    }
}

void MetricsFileTest::outputClosed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("refused"); // for the closed standard output

    // FILE stands for a path in the temporary folder, which exists only once outputClosed() runs.
    QTest::newRow("the metrics into a file")
        << QStringList {u"-f"_s, u"openmetrics"_s, u"-o"_s, u"FILE"_s} << false;
    QTest::newRow("the metrics to standard output")
        << QStringList {u"-f"_s, u"openmetrics"_s} << true;
    QTest::newRow("the metrics to -")
        << QStringList {u"-f"_s, u"openmetrics"_s, u"-o"_s, u"-"_s} << true;
    // Its events go to standard output.
    QTest::newRow("a watch with its metrics file")
        << QStringList {u"-f"_s, u"openmetrics"_s, u"-o"_s, u"FILE"_s, u"--watch=1s"_s} << true;
    QTest::newRow("rows") << QStringList {u"-f"_s, u"jsonl"_s} << true;
}

void MetricsFileTest::outputClosed()
{
    // Started with standard output closed: refused where anything would go there; the
    // metrics of one scan into a file need none, and nothing else lands in the file.
    QFETCH(QStringList, arguments);
    QFETCH(bool, refused);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"vantrel-scan.prom"_s);
    // Replaces the word wherever it occurs within an argument, so no other argument of a row may
    // contain it.
    arguments.replaceInStrings(u"FILE"_s, path);
    // In OutputClosed the last "sh" fills the shell's $0, so "$@" starts at the command itself;
    // exec then replaces the shell, and the exit code is the command's own.
    ScanRun scan(arguments + QStringList {u"--time=0.2"_s}, OutputClosed);
    QVERIFY2(scan.finish(), scan.report());
    if (refused) {
        QVERIFY2(scan.exitedWith(2), scan.errors().constData());
        QVERIFY2(scan.errors().startsWith("vantrel-scan: standard output is closed"),
                 scan.errors().constData());
        // Holds for the watch row too, which names a file: the refusal must come before that file
        // is created.
        QCOMPARE(namesIn(folder.path()), QStringList());
        return;
    }
    QVERIFY2(scan.exitedWith(1), scan.errors().constData()); // no device answered
    QCOMPARE(scan.errors(), QByteArray());
    QCOMPARE(namesIn(folder.path()), QStringList {u"vantrel-scan.prom"_s});
    // With descriptor 1 closed, the next file opened may be given that number, and whatever is
    // printed to standard output would land in it. isMetrics() notices such text before or after
    // the metrics.
    QVERIFY2(isMetrics(contents(path)), contents(path).constData());
}

QTEST_MAIN(MetricsFileTest)
#include "tst_metricsfile.moc"
