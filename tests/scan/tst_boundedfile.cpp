// The reading of a file the user names: a regular file of a bounded size, read whole, or
// refused at once, whatever the path leads to.

#include "scan/boundedfile.h"
#include "support/oddfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 Bound = 16;
// Far beyond any read of a few bytes, however busy the machine: a read that waits on a FIFO
// would take for ever.
constexpr int ReadBoundMs = 60000;

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class BoundedFileTest : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void refusedAtOnce_data();
    void refusedAtOnce();
    void missing();
};

void BoundedFileTest::read_data()
{
    QTest::addColumn<QByteArray>("bytes"); // written to a file of the test's
    QTest::addColumn<bool>("throughLink"); // named by a symbolic link to it
    QTest::addColumn<QString>("why"); // a part of the refusal; empty: read

    QTest::newRow("empty") << QByteArray() << false << QString();
    QTest::newRow("every byte value")
        << QByteArray::fromRawData("\0\x01\x1b\n\r\xff", 6) << false << QString();
    QTest::newRow("as large as the bound") << QByteArray(Bound, 'x') << false << QString();
    QTest::newRow("one byte larger")
        << QByteArray(Bound + 1, 'x') << false << u"it holds 17 bytes, more than the 16"_s;
    // The user named the file: a link of theirs leads to it.
    QTest::newRow("through a symbolic link") << "10.20.0.0/22\n"_ba << true << QString();
    QTest::newRow("a larger one through a link")
        << QByteArray(1000, 'x') << true << u"1,000 bytes"_s;
}

void BoundedFileTest::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, throughLink);
    QFETCH(QString, why);

    QTemporaryDir folder;
    QVERIFY(write(folder.filePath(u"file"_s), bytes));
    QString path = folder.filePath(u"file"_s);
    if (throughLink) {
        QVERIFY(QFile::link(path, folder.filePath(u"link"_s)));
        path = folder.filePath(u"link"_s);
    }
    const BoundedFile file = ReadBoundedFile(path, Bound);
    QVERIFY(!file.missing);
    if (why.isEmpty()) {
        QVERIFY2(file.ok(), qPrintable(file.errorText));
        QCOMPARE(file.bytes, bytes);
    } else {
        QVERIFY2(file.errorText.contains(why), qPrintable(file.errorText));
        QVERIFY(file.bytes.isEmpty());
    }
}

void BoundedFileTest::refusedAtOnce_data()
{
    QTest::addColumn<int>("kind"); // an OddFile::Kind; -1: a file of /proc, which claims no size
    QTest::addColumn<QString>("why");

    QTest::newRow("a FIFO without a writer") << int(OddFile::FifoWithoutWriter) << u"FIFO"_s;
    QTest::newRow("a FIFO whose writer writes nothing")
        << int(OddFile::FifoWithSilentWriter) << u"FIFO"_s;
    QTest::newRow("a link to a FIFO") << int(OddFile::LinkToFifo) << u"FIFO"_s;
    QTest::newRow("/dev/zero") << int(OddFile::Device) << u"device"_s;
    QTest::newRow("a folder") << int(OddFile::Folder) << u"folder"_s;
    QTest::newRow("a socket") << int(OddFile::Socket) << u"socket"_s;
    // Its size says 0; what it holds is read up to one byte past the bound, and no further.
    QTest::newRow("a file that claims no size and holds more") << -1 << u"more than the 16"_s;
}

void BoundedFileTest::refusedAtOnce()
{
    QFETCH(int, kind);
    QFETCH(QString, why);

    QTemporaryDir folder;
    std::optional<OddFile> odd;
    QString path = u"/proc/self/status"_s;
    if (kind >= 0) {
        odd.emplace(OddFile::Kind(kind), folder.filePath(u"odd"_s));
        QVERIFY(odd->isMade());
        path = odd->path();
    }
    const auto read = [&] { return ReadBoundedFile(path, Bound); };
    const std::optional<BoundedFile> file
        = odd ? readLettingGo(read, *odd, ReadBoundMs) : std::optional(read());
    QVERIFY2(file, "the read waited on the file");
    QVERIFY2(file->errorText.contains(why), qPrintable(file->errorText));
    QVERIFY(file->bytes.isEmpty());
    QVERIFY(!file->missing);
}

void BoundedFileTest::missing()
{
    QTemporaryDir folder;
    const BoundedFile file = ReadBoundedFile(folder.filePath(u"none"_s), Bound);
    QVERIFY(file.missing);
    QVERIFY(!file.ok());
    QVERIFY(!file.errorText.isEmpty());
}

QTEST_GUILESS_MAIN(BoundedFileTest)
#include "tst_boundedfile.moc"
