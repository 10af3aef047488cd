/*
 * Runs WriteOutputFile against a real temporary folder and checks both what it reports and what it
 * leaves on disk. Most tests plant something at the target name or at a temporary name, call the
 * write, then compare the folder and a bystander file with what they held before. The helpers turn
 * a path or folder into text or a name list, so one comparison covers kind, mode, owner and
 * contents. Some tests change process-wide state (umask, current folder, file size limit, signal
 * handling) and put it back right after the write, before any check on its result can return
 * early.
 */
#include "cli/outputfile.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Metrics = "vantrel_scan_devices 0\n# EOF\n";
// Differs from Metrics, so the contents alone tell whether a file was written to or left as it
// was.
const QByteArray VictimText = "echo the victim's own profile\n";

// The array returned is a temporary: its constData() holds only until the end of the full
// expression that calls this, so a name used in several statements is kept in a variable.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// What is at a path, without following it: kind, mode, owner, and what it holds or points to.
QString described(const QString &path)
{
    struct stat status = {};
    // Any failure of lstat reads as "nothing", not only a missing name.
    if (::lstat(encoded(path).constData(), &status) != 0)
        return u"nothing"_s;
    // The mask drops the file type but keeps the set-ID and sticky bits; four octal digits with
    // zeros in front give "0644" or "1777".
    const QString owner
        = u" mode %1 owner %2"_s.arg(status.st_mode & 07777, 4, 8, QChar(u'0')).arg(status.st_uid);
    if (S_ISLNK(status.st_mode))
        return u"symbolic link to "_s + QFile::symLinkTarget(path) + owner;
    if (S_ISFIFO(status.st_mode))
        return u"FIFO"_s + owner;
    if (S_ISCHR(status.st_mode))
        return u"character device %1,%2"_s.arg(major(status.st_rdev)).arg(minor(status.st_rdev))
            + owner;
    if (S_ISDIR(status.st_mode))
        return u"folder"_s + owner;
    // Links, FIFOs, character devices and folders have returned by now. Opening a FIFO here would
    // wait for a writer, and opening a link would read its target instead.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"unreadable file"_s + owner;
    // The first ": " in the text separates the description from the contents, so tests get the
    // contents whole with section(": ", 1), even if they hold a colon themselves.
    return u"file"_s + owner + u": "_s + QString::fromUtf8(file.readAll());
}

// Every name in a folder, hidden ones too.
QStringList namesIn(const QString &folder)
{
    // QDir::System is what brings in FIFOs and device nodes. The list comes sorted by name, and
    // the tests that compare whole lists rely on that order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

// Truncates a file that exists. The file is closed as the function returns, so a caller can read
// the bytes back at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs with the umask given, then puts the old one back.
class UmaskScope
{
public:
    // umask() sets the new mask and returns the old one in a single call. The mask belongs to the
    // whole process, so the scope should hold nothing but the write under test.
    explicit UmaskScope(mode_t mask)
        : m_old(::umask(mask))
    { }
    ~UmaskScope() { ::umask(m_old); }
    // A copy would put the old mask back a second time, at some later moment.
    UmaskScope(const UmaskScope &) = delete;
    UmaskScope &operator=(const UmaskScope &) = delete;

private:
    mode_t m_old;
};

// Stands in the owner and group columns for "leave it as created": no chown is made for it.
constexpr int Ours = -1;

// Why this process cannot plant another user's files here, or nothing.
QString whyNoOtherUser()
{
    if (::geteuid() != 0)
        return u"planting another user's files, or device nodes, needs root"_s;
    // Root inside a user namespace can give files only to IDs which that namespace maps, so being
    // root is not enough.
    if (!Unprivileged::mapsUser(Unprivileged::Nobody))
        return u"this user namespace maps no other user to plant files as"_s;
    return QString();
}

} // namespace

class OutputFileTest : public QObject
{
    Q_OBJECT

private slots:
    void whatIsAtTheName_data();
    void whatIsAtTheName();
    void names_data();
    void names();
    void plantedTemporaryNames();
    void everyTemporaryNameTaken();
    void temporaryNamesAreRandom();
    void nothingLeftWhenTheWriteFails();
};

// Each row describes the folder, what stands at the name, the umask and the result expected. The
// rows with an empty reason are written; the rest are refused, and their last column is not
// compared.
void OutputFileTest::whatIsAtTheName_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("folderGroup"); // Ours: this process's group
    // What stands at the name before the write: "" nothing, "file", "link" (to another file of
    // the victim's), "fifo", "null" and "full" (character devices as /dev/null and /dev/full),
    // "folder".
    QTest::addColumn<QString>("planted");
    QTest::addColumn<int>("plantedMode");
    QTest::addColumn<int>("plantedOwner"); // Ours, or another user's ID
    QTest::addColumn<int>("umask");
    QTest::addColumn<QString>("reason"); // of the refusal; empty: written
    QTest::addColumn<int>("mode"); // of the file written

    // The refusal texts below spell this ID out as 65534, so the two must agree.
    const int nobody = int(Unprivileged::Nobody);
    // The modes expected are 0644 less the bits that the umask takes away and less those the old
    // file lacked: umask 077 gives 0600, and an old 0600 file stays 0600.
    QTest::newRow("new file") << 0755 << Ours << u""_s << 0 << Ours << 022 << QString() << 0644;
    QTest::newRow("new file, umask 077")
        << 0755 << Ours << u""_s << 0 << Ours << 077 << QString() << 0600;
    // A plain creation with 0666 would give 0664 under this umask; 0644 shows that the group gets
    // no write access.
    QTest::newRow("new file, umask 002")
        << 0755 << Ours << u""_s << 0 << Ours << 002 << QString() << 0644;
    QTest::newRow("own file 0666: no more than a new file")
        << 0755 << Ours << u"file"_s << 0666 << Ours << 022 << QString() << 0644;
    QTest::newRow("own file 0600 stays 0600")
        << 0755 << Ours << u"file"_s << 0600 << Ours << 022 << QString() << 0600;
    QTest::newRow("own file 0755 loses its execution")
        << 0755 << Ours << u"file"_s << 0755 << Ours << 022 << QString() << 0644;
    // The sticky bit keeps other users from renaming or removing files that are not theirs, which
    // is why this folder is accepted and 0777 further down is not.
    QTest::newRow("new file in a sticky folder open to all (/tmp)")
        << 01777 << Ours << u""_s << 0 << Ours << 022 << QString() << 0644;
    QTest::newRow("own file 0666 in a sticky folder")
        << 01777 << Ours << u"file"_s << 0666 << Ours << 022 << QString() << 0644;
    // The same 0775 is refused in the last row, where the group is another one.
    QTest::newRow("folder writable by its own group, this user's")
        << 0775 << Ours << u""_s << 0 << Ours << 022 << QString() << 0644;

    QTest::newRow("symbolic link to the victim's file")
        << 0755 << Ours << u"link"_s << 0 << Ours << 022 << u"it is a symbolic link"_s << 0;
    // The message must name the link even though its owner is another user too.
    QTest::newRow("another user's symbolic link in a sticky folder (/tmp)")
        << 01777 << Ours << u"link"_s << 0 << nobody << 022 << u"it is a symbolic link"_s << 0;
    QTest::newRow("FIFO") << 0755 << Ours << u"fifo"_s << 0666 << Ours << 022
                          << u"it is a FIFO, not a regular file"_s << 0;
    // The node is made in the test's own folder, so the system's /dev/null is never at stake.
    QTest::newRow("device as /dev/null") << 0755 << Ours << u"null"_s << 0666 << Ours << 022
                                         << u"it is a character device, not a regular file"_s << 0;
    QTest::newRow("device as /dev/full") << 0755 << Ours << u"full"_s << 0666 << Ours << 022
                                         << u"it is a character device, not a regular file"_s << 0;
    QTest::newRow("folder") << 0755 << Ours << u"folder"_s << 0755 << Ours << 022
                            << u"it is a folder, not a regular file"_s << 0;
    QTest::newRow("another user's file") << 0755 << Ours << u"file"_s << 0644 << nobody << 022
                                         << u"it belongs to another user (user ID 65534)"_s << 0;
    QTest::newRow("another user's file 0666 in a sticky folder")
        << 01777 << Ours << u"file"_s << 0666 << nobody << 022
        << u"it belongs to another user (user ID 65534)"_s << 0;
    QTest::newRow("folder open to all without the sticky bit")
        << 0777 << Ours << u""_s << 0 << Ours << 022
        << u"may be written by other users and has no sticky bit"_s << 0;
    // Both the file's owner and the folder are grounds to refuse here; the message must give the
    // folder's.
    QTest::newRow("another user's file 0666 in a folder open to all")
        << 0777 << Ours << u"file"_s << 0666 << nobody << 022
        << u"may be written by other users and has no sticky bit"_s << 0;
    QTest::newRow("own file 0666 in a folder open to all")
        << 0777 << Ours << u"file"_s << 0666 << Ours << 022
        << u"may be written by other users and has no sticky bit"_s << 0;
    QTest::newRow("folder writable by another group")
        << 0775 << nobody << u""_s << 0 << Ours << 022
        << u"may be written by other users and has no sticky bit"_s << 0;
}

// Builds the row's folder, records what is there, writes under the row's umask and compares. A
// refusal must leave everything as recorded; a write must leave one file with the right mode,
// owner and contents.
void OutputFileTest::whatIsAtTheName()
{
    QFETCH(int, folderMode);
    QFETCH(int, folderGroup);
    QFETCH(QString, planted);
    QFETCH(int, plantedMode);
    QFETCH(int, plantedOwner);
    QFETCH(int, umask);
    QFETCH(QString, reason);
    QFETCH(int, mode);

    // Device nodes need root as well, even when they are this user's own.
    const bool device = planted == u"null" || planted == u"full";
    if (folderGroup != Ours || plantedOwner != Ours || device)
        SKIP_UNLESS_EMPTY(whyNoOtherUser());

    QTemporaryDir base;
    QVERIFY(base.isValid());
    // Lies outside the folder written to, so it never shows in that folder's list of names.
    const QString victim = base.filePath(u"victim.profile"_s);
    QVERIFY(writeFile(victim, VictimText));
    const QString folder = base.filePath(u"out"_s);
    QVERIFY(QDir(base.path()).mkdir(u"out"_s));
    // Set apart from mkdir, whose mode the umask cuts: 0777 under 022 would become 0755, and the
    // row would test another case.
    QCOMPARE(::chmod(encoded(folder).constData(), mode_t(folderMode)), 0);
    // An owner of -1 leaves the owner alone; only the group changes.
    if (folderGroup != Ours)
        QCOMPARE(::chown(encoded(folder).constData(), uid_t(-1), gid_t(folderGroup)), 0);

    const QString path = folder + u"/metrics.prom"_s;
    const QByteArray name = encoded(path);
    if (planted == u"file") {
        QVERIFY(writeFile(path, VictimText));
        QCOMPARE(::chmod(name.constData(), mode_t(plantedMode)), 0);
    } else if (planted == u"link") {
        QCOMPARE(::symlink(encoded(victim).constData(), name.constData()), 0);
    } else if (planted == u"fifo") {
        QCOMPARE(::mkfifo(name.constData(), mode_t(plantedMode)), 0);
    } else if (device) {
        const dev_t number = ::makedev(1, planted == u"null" ? 3 : 7);
        const int made = ::mknod(name.constData(), S_IFCHR | mode_t(plantedMode), number);
        // Inside a user namespace mknod fails with EPERM even for root. Any other error is a
        // failure of the test, caught by the next check.
        SKIP_UNLESS_EMPTY(made != 0 && errno == EPERM
                              ? u"making a device node is refused here (a user namespace)"_s
                              : QString());
        QCOMPARE(made, 0);
    } else if (planted == u"folder") {
        QCOMPARE(::mkdir(name.constData(), mode_t(plantedMode)), 0);
    }
    // lchown changes the link itself; chown would follow it and give the victim's file away.
    if (plantedOwner != Ours)
        QCOMPARE(::lchown(name.constData(), uid_t(plantedOwner), gid_t(plantedOwner)), 0);
    // Recorded once planting is complete, so modes cut by the umask and the changed owner are part
    // of what must stay the same.
    const QString victimBefore = described(victim);
    const QString before = described(path);
    const QStringList namesBefore = namesIn(folder);
    // Whatever the write does to the FIFO, it never waits for a reader, and what it wrote
    // there would show.
    const int fifoReader
        = planted == u"fifo" ? ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;

    // Declared outside the block below, so that the result outlives the umask scope.
    OutputFileOutcome written = OutputFileOutcome {Outcome::failure(u"not run"_s)};
    {
        const UmaskScope scope {mode_t(umask)};
        written = WriteOutputFile(path, Metrics);
    }

    QCOMPARE(described(victim), victimBefore);
    if (fifoReader >= 0) {
        char byte = 0;
        // With no writer and no data, a read from a FIFO returns 0. A byte written there would
        // make it 1, and a writer still open would make it -1.
        QCOMPARE(::read(fifoReader, &byte, 1), ssize_t(0));
        ::close(fifoReader);
    }
    if (!reason.isEmpty()) {
        QVERIFY2(!written.outcome, "written");
        // Tells a refusal, due to what is at the name or the folder, from a write that was tried
        // and failed.
        QVERIFY(written.refused);
        QVERIFY2(written.outcome.errorText().contains(reason),
                 qPrintable(written.outcome.errorText()));
        QCOMPARE(described(path), before);
        QCOMPARE(namesIn(folder), namesBefore);
        return;
    }
    QVERIFY2(written.outcome, qPrintable(written.outcome.errorText()));
    QVERIFY(!written.refused);
    QCOMPARE(described(path),
             u"file mode %1 owner %2: "_s.arg(mode, 4, 8, QChar(u'0')).arg(::geteuid())
                 + QString::fromUtf8(Metrics));
    // No temporary file may remain beside the finished one.
    QCOMPARE(namesIn(folder), QStringList {u"metrics.prom"_s});
}

void OutputFileTest::names_data()
{
    // Relative to the current folder, which holds the folder "out".
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason"); // of the refusal; empty: written

    QTest::newRow("a name alone") << u"metrics.prom"_s << QString();
    QTest::newRow("a relative path") << u"./out/metrics.prom"_s << QString();
    // 255 bytes is the usual limit for one name on Linux. A temporary name made as ".", name, ".",
    // 16 random characters and ".tmp" would take 277, so the full name cannot go into it.
    QTest::newRow("the longest name a folder holds") << u"out/"_s + QString(255, u'm') << QString();
    QTest::newRow("a folder's name with a slash") << u"out/"_s << u"it names a folder"_s;
    QTest::newRow("..") << u"out/.."_s << u"it names a folder"_s;
}

void OutputFileTest::names()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    QVERIFY(QDir(base.path()).mkdir(u"out"_s));
    const QString current = QDir::currentPath();
    QVERIFY(QDir::setCurrent(base.path()));
    const OutputFileOutcome written = WriteOutputFile(path, Metrics);
    // Put back before the result is checked: a failed check returns from the test, and later tests
    // would run in a folder that is gone.
    QVERIFY(QDir::setCurrent(current));

    const QString target = base.filePath(path);
    if (!reason.isEmpty()) {
        QVERIFY(written.refused);
        QVERIFY2(written.outcome.errorText().contains(reason),
                 qPrintable(written.outcome.errorText()));
        QCOMPARE(namesIn(base.filePath(u"out"_s)), QStringList());
        return;
    }
    QVERIFY2(written.outcome, qPrintable(written.outcome.errorText()));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), Metrics);
    QStringList names = namesIn(QFileInfo(target).path());
    // For a name alone the file lies beside the folder "out", which is no leftover; for the other
    // rows this removes nothing.
    names.removeAll(u"out"_s);
    QCOMPARE(names, QStringList {QFileInfo(target).fileName()});
}

void OutputFileTest::plantedTemporaryNames()
{
    // Whoever can write the folder (a sticky one, as /tmp) can plant names where the temporary
    // file would go: a link to a victim's file, a FIFO. Such a name is never opened; the
    // write takes the next random name.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString victim = base.filePath(u"victim.profile"_s);
    QVERIFY(writeFile(victim, VictimText));
    const QString folder = base.filePath(u"out"_s);
    QVERIFY(QDir(base.path()).mkdir(u"out"_s));
    QCOMPARE(::chmod(encoded(folder).constData(), 01777), 0);
    // These names follow the writer's own pattern around the random part, so the parts handed out
    // below lead straight to them.
    const QString link = folder + u"/.metrics.prom.planted-link.tmp"_s;
    const QString fifo = folder + u"/.metrics.prom.planted-fifo.tmp"_s;
    QCOMPARE(::symlink(encoded(victim).constData(), encoded(link).constData()), 0);
    QCOMPARE(::mkfifo(encoded(fifo).constData(), 0666), 0);
    // Open before the write, so that bytes sent into the FIFO would be kept for the read below.
    const int fifoReader = ::open(encoded(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(fifoReader >= 0);

    // Handed out in turn: two that are taken, then a free one. A fourth request would call
    // takeFirst on an empty list.
    QByteArrayList parts {"planted-link", "planted-fifo", "free"};
    const OutputFileOutcome written = WriteOutputFile(folder + u"/metrics.prom"_s, Metrics,
                                                      [&parts] { return parts.takeFirst(); });

    QVERIFY2(written.outcome, qPrintable(written.outcome.errorText()));
    // Each part was asked for, so the write did meet both planted names.
    QVERIFY(parts.isEmpty());
    char byte = 0;
    QCOMPARE(::read(fifoReader, &byte, 1), ssize_t(0));
    ::close(fifoReader);
    QCOMPARE(described(victim).section(u": "_s, 1), QString::fromUtf8(VictimText));
    QCOMPARE(QFile::symLinkTarget(link), victim);
    // The planted names are still there: the writer removes no temporary file that it did not
    // create.
    QCOMPARE(namesIn(folder),
             (QStringList {u".metrics.prom.planted-fifo.tmp"_s, u".metrics.prom.planted-link.tmp"_s,
                           u"metrics.prom"_s}));
    QFile file(folder + u"/metrics.prom"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), Metrics);
}

void OutputFileTest::everyTemporaryNameTaken()
{
    // Names that are always taken end the write, a failure rather than a refusal (the names
    // may be free the next time), and nothing is written anywhere.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString victim = base.filePath(u"victim.profile"_s);
    QVERIFY(writeFile(victim, VictimText));
    const QString link = base.filePath(u".metrics.prom.taken.tmp"_s);
    QCOMPARE(::symlink(encoded(victim).constData(), encoded(link).constData()), 0);

    int asked = 0;
    const OutputFileOutcome written
        = WriteOutputFile(base.filePath(u"metrics.prom"_s), Metrics, [&asked] {
              ++asked;
              return QByteArray("taken");
          });

    QVERIFY(!written.outcome);
    QVERIFY(!written.refused);
    QVERIFY2(written.outcome.errorText().contains(u"random names in a row were taken"_s),
             qPrintable(written.outcome.errorText()));
    // Shows that the write tried again before it gave up, without fixing the number of attempts.
    QVERIFY(asked > 1);
    QCOMPARE(described(victim).section(u": "_s, 1), QString::fromUtf8(VictimText));
    QCOMPARE(namesIn(base.path()),
             (QStringList {u".metrics.prom.taken.tmp"_s, u"victim.profile"_s}));
}

void OutputFileTest::temporaryNamesAreRandom()
{
    // No two alike among many, so that a name cannot be planted by guessing it.
    QSet<QByteArray> seen;
    for (int part = 0; part < 1000; ++part) {
        const QByteArray random = RandomNamePart();
        QCOMPARE(random.size(), 16);
        // fromHex skips characters that are not hex digits and toHex writes lower case, so only 16
        // lower-case hex digits survive the round trip.
        QVERIFY2(QByteArray::fromHex(random).toHex() == random, random.constData());
        seen.insert(random);
    }
    // Sixteen hex digits are 64 bits; among 1000 even draws a repeat has a chance of about 3 in
    // 10^14, so one here means poor randomness.
    QCOMPARE(seen.size(), 1000);
}

void OutputFileTest::nothingLeftWhenTheWriteFails()
{
    // A write that fails half way (here past the largest file this process may write) leaves
    // the old file as it was and nothing beside it.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString path = base.filePath(u"metrics.prom"_s);
    QVERIFY(writeFile(path, "the last scan's metrics\n"));
    // 65,536 bytes against a limit of 4,096: the start can be written, the rest cannot.
    const QByteArray large(64 * 1024, 'x');

    struct rlimit limit = {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit drops. Lowering the hard one too could not be undone without privileges.
    const struct rlimit small = {4096, limit.rlim_max};
    // By default this signal ends the process. Ignored, it lets the write return an error instead,
    // so it must be ignored before the limit is lowered and restored only after the limit is back.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const OutputFileOutcome written = WriteOutputFile(path, large);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::signal(SIGXFSZ, oldSignal);

    QVERIFY(!written.outcome);
    QVERIFY(!written.refused);
    QVERIFY2(written.outcome.errorText().contains(u"too large"_s),
             qPrintable(written.outcome.errorText()));
    QCOMPARE(described(path).section(u": "_s, 1), u"the last scan's metrics\n"_s);
    QCOMPARE(namesIn(base.path()), QStringList {u"metrics.prom"_s});
}

QTEST_GUILESS_MAIN(OutputFileTest)
#include "tst_outputfile.moc"
