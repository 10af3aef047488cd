// The window's kept targets (~/.config/vantrel-scanner/targets), read at its start: whatever
// the file is, the read returns at once, and a message about it is short and shows every
// hidden character as an escape.

#include "scan/scantargets.h"
#include "support/oddfiles.h"
#include "table/celltext.h"
#include "window/targetsfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Far beyond any read of a few bytes, however busy the machine: a read that waits on a FIFO
// would take for ever.
constexpr int ReadBoundMs = 60000;
// The longest message about a file: its name, the longest reason and a quoted entry.
constexpr qsizetype LongestMessage = 400;

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool holdsHiddenCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return IsHiddenCharacter(c.unicode()); });
}

// The entry that a message quotes, between its first quote and the one that closes it: before
// the colon, or before the length of an entry cut short.
QString quotedEntry(const QString &message)
{
    const qsizetype first = message.indexOf(u'\'');
    qsizetype last = message.indexOf(u"': "_s, first + 1);
    if (const qsizetype cut = message.indexOf(u"' ("_s, first + 1);
        cut >= 0 && (last < 0 || cut < last))
        last = cut;
    if (first < 0 || last < 0)
        return {};
    return message.sliced(first + 1, last - first - 1);
}

} // namespace

class TargetsFileTest : public QObject
{
    Q_OBJECT

private slots:
    void readAndKept();
    void refusedAtOnce_data();
    void refusedAtOnce();
    void badEntries_data();
    void badEntries();
};

void TargetsFileTest::readAndKept()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"targets"_s);
    QCOMPARE(ReadTargetsFile(path).errorText, QString()); // no file: no targets, no warning
    QVERIFY(WriteTargetsFile(path, ParseTargets(u"10.20.0.0/22, 10.30.5.255"_s).targets));
    StoredTargets stored = ReadTargetsFile(path);
    QCOMPARE(stored.errorText, QString());
    QCOMPARE(TargetsText(stored.targets), u"10.20.0.0/22, 10.30.5.255"_s);

    // Written elsewhere with CR LF line ends: the dialog shows plain lines.
    QVERIFY(write(path, "10.20.0.0/22\r\n10.30.5.255\r\n"));
    stored = ReadTargetsFile(path);
    QCOMPARE(stored.errorText, QString());
    QCOMPARE(stored.text, u"10.20.0.0/22\n10.30.5.255\n"_s);
    QCOMPARE(stored.targets.size(), 2);
}

void TargetsFileTest::refusedAtOnce_data()
{
    QTest::addColumn<int>("kind"); // an OddFile::Kind; -1: a file larger than the bound
    QTest::addColumn<QString>("why");

    QTest::newRow("a FIFO without a writer")
        << int(OddFile::FifoWithoutWriter) << u"it is a pipe (a FIFO), not a file"_s;
    QTest::newRow("a FIFO whose writer writes nothing")
        << int(OddFile::FifoWithSilentWriter) << u"it is a pipe (a FIFO), not a file"_s;
    QTest::newRow("a link to a FIFO")
        << int(OddFile::LinkToFifo) << u"it is a pipe (a FIFO), not a file"_s;
    QTest::newRow("a folder") << int(OddFile::Folder) << u"it is a folder, not a file"_s;
    QTest::newRow("/dev/zero") << int(OddFile::Device) << u"it is a device, not a file"_s;
    QTest::newRow("one byte past the bound")
        << -1 << u"it holds 1,048,577 bytes, more than the 1,048,576 such a file may hold"_s;
}

void TargetsFileTest::refusedAtOnce()
{
    QFETCH(int, kind);
    QFETCH(QString, why);

    QTemporaryDir folder;
    std::optional<OddFile> odd;
    QString path = folder.filePath(u"targets"_s);
    if (kind >= 0) {
        odd.emplace(OddFile::Kind(kind), folder.filePath(u"odd"_s));
        QVERIFY(odd->isMade());
        path = odd->path();
    } else {
        QVERIFY(write(path, QByteArray(MaxTargetsFileSize + 1, ',')));
    }
    const auto read = [&] { return ReadTargetsFile(path); };
    const std::optional<StoredTargets> stored
        = odd ? readLettingGo(read, *odd, ReadBoundMs) : std::optional(read());
    QVERIFY2(stored, "the read waited on the file");
    QCOMPARE(stored->errorText, u"%1 cannot be read: %2."_s.arg(path, why));
    QVERIFY(stored->targets.isEmpty());
    QVERIFY(stored->text.isEmpty());
}

void TargetsFileTest::badEntries_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("quoted"); // the entry as the message quotes it
    QTest::addColumn<QString>("length"); // how long a message tells an entry cut short is
    QTest::addColumn<bool>("shown"); // the text is kept for the dialog

    const QString nul = u"\\x00"_s;
    QTest::newRow("500,000 NUL bytes")
        << QByteArray(500'000, '\0') << nul.repeated(14) + u'\u2026' << u"500,000"_s << false;
    QTest::newRow("a long entry that commands a terminal")
        << "10.20.0.0/22\n\x1b]0;owned\x07\x1b[2J"_ba + QByteArray(10'000, 'x') + "\n"
        << u"\\x1B]0;owned\\x07\\x1B[2J"_s + QString(36, u'x') + u'\u2026' << u"10,014"_s << false;
    QTest::newRow("a short entry, whole")
        << "10.20.0.0/22,lab\x1b[31m\n"_ba << u"lab\\x1B[31m"_s << QString() << true;
    QTest::newRow("bidi controls and invalid UTF-8")
        << "10.20.0.1\xe2\x80\xae\xff"_ba << u"10.20.0.1\\u202E\uFFFD"_s << QString() << true;
}

void TargetsFileTest::badEntries()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, quoted);
    QFETCH(QString, length);
    QFETCH(bool, shown);

    QTemporaryDir folder;
    const QString path = folder.filePath(u"targets"_s);
    QVERIFY(write(path, bytes));
    const StoredTargets stored = ReadTargetsFile(path);
    QVERIFY(stored.targets.isEmpty());
    // The text stays for the dialog, to be corrected there, unless a line is longer than any
    // list of targets has.
    QCOMPARE(stored.text, shown ? QString::fromUtf8(bytes) : QString());
    // The warning is short, and shows what is hidden in the entry.
    const QString &message = stored.errorText;
    QVERIFY2(message.startsWith(path + u" holds a target that cannot be asked: '"_s),
             qPrintable(message));
    QVERIFY2(message.size() <= LongestMessage + path.size(), qPrintable(message));
    QVERIFY2(!holdsHiddenCharacter(message), qPrintable(message));
    QCOMPARE(quotedEntry(message), quoted);
    QVERIFY(quotedEntry(message).size() <= QuotedEntryLength);
    // An entry cut short is told by its length.
    QCOMPARE(message.contains(u"' (%1 characters): "_s.arg(length)), !length.isEmpty());
}

QTEST_GUILESS_MAIN(TargetsFileTest)
#include "tst_targetsfile.moc"
