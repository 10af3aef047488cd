// The list of known devices of a watch (--known FILE): read whole from a regular file of a
// bounded size, or refused at once; each device's fields of the types and in the ranges that
// `vantrel-scan -f json` writes.

#include "cli/deviceoutput.h"
#include "cli/knowndevices.h"
#include "support/oddfiles.h"
#include "table/devicetable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Far beyond any read of a few bytes, however busy the machine: a read that waits on a FIFO
// would take for ever.
constexpr int ReadBoundMs = 60000;

// A list of `count` devices of a MAC address each and nothing else.
QByteArray listOf(qsizetype count)
{
    QByteArray list = "[";
    for (qsizetype device = 0; device < count; ++device)
        list += (device > 0 ? "," : "") + "{\"mac_address\": \"M"_ba + QByteArray::number(device)
            + "\"}";
    return list + "]";
}

// A list of one device with one field more, given as JSON.
QByteArray withField(const QByteArray &name, const QByteArray &json)
{
    return "[{\"mac_address\": \"02:00:00:00:00:0A\", \"" + name + "\": " + json + "}]";
}

} // namespace

class KnownDevicesTest : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void files_data();
    void files();
    void oversizeFile();
    void longestListFits();
    void writtenAsRead();
    void fieldsWrittenAsHeld_data();
    void fieldsWrittenAsHeld();
};

void KnownDevicesTest::read_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("devices"); // -1: refused
    QTest::addColumn<QString>("error"); // the whole message, where refused

    const QString wholeRow = u"must be a whole number from 1 to 32,767"_s;
    const QString milliseconds
        = u"must be null or a whole number from 0 to 9,007,199,254,740,991"_s;

    QTest::newRow("as -f json writes it")
        << "[\n  {\"row\": 1, \"ip_address\": \"10.0.0.2\", \"serial_number\": \"42\", "
           "\"mac_address\": \"AA\", \"sw_version\": \"1.0\", \"description\": \"Pump\", "
           "\"adapter\": null, \"received_ms\": null},\n  {\"row\": 2, \"ip_address\": "
           "\"10.0.0.3\", \"serial_number\": \"43\", \"mac_address\": \"BB\", \"sw_version\": "
           "\"1.0\", \"description\": \"\", \"adapter\": \"eth0\", \"received_ms\": 12}\n]\n"_ba
        << 2 << QString();
    QTest::newRow("the largest of each number")
        << "[{\"row\": 32767, \"mac_address\": \"AA\", \"received_ms\": 9007199254740991}]"_ba << 1
        << QString();
    QTest::newRow("a field of another version's, kept as it is")
        << withField("location", "{\"room\": 9.3e18, \"rack\": [1, -9.3e18]}") << 1 << QString();
    QTest::newRow("a text as long as a cell keeps it")
        << withField("description", '"' + QByteArray(1025, 'x') + '"') << 1 << QString();
    // Commas in a text, and deeper in, are no devices.
    QTest::newRow("commas in a text and in a field's list")
        << withField("notes",
                     "\"\\\"" + QByteArray(70'000, ',') + "\", \"more\": ["
                         + QByteArray("1,").repeated(70'000) + "1]")
        << 1 << QString();
    QTest::newRow("as many devices as a list holds")
        << listOf(MaxKnownDevices) << 65'536 << QString();

    QTest::newRow("one device too many")
        << listOf(MaxKnownDevices + 1) << -1
        << u"it holds more than 65,536 devices, the most a list may hold"_s;
    QTest::newRow("not JSON") << "1,2,3"_ba << -1 << u"it is not JSON (illegal value at byte 1)"_s;
    QTest::newRow("an object")
        << "{\"row\": 1}"_ba << -1
        << u"it is not a list of devices, as 'vantrel-scan -f json' writes"_s;
    QTest::newRow("a device that is a number")
        << "[{\"mac_address\": \"AA\"}, 5]"_ba << -1
        << u"device 2 of the list is no object of fields, as 'vantrel-scan -f json' writes"_s;
    QTest::newRow("a device without MAC") << "[{\"mac_address\": \"AA\"}, {\"row\": 2}]"_ba << -1
                                          << u"device 2 of the list has no mac_address"_s;
    QTest::newRow("a blank MAC address") << withField("row", "1").replace("02:00:00:00:00:0A", " ")
                                         << -1 << u"device 1 of the list has no mac_address"_s;
    QTest::newRow("a MAC address that is a number")
        << "[{\"mac_address\": 2}]"_ba << -1
        << u"device 1 of the list: its mac_address must be a text"_s;
    QTest::newRow("the third device named")
        << "[{\"mac_address\": \"AA\"}, {\"mac_address\": \"BB\"}, {\"mac_address\": \"CC\", "
           "\"row\": 0}]"_ba
        << -1 << u"device 3 of the list: its row "_s + wholeRow;

    // What overflowed an integer where the number was written out again.
    QTest::newRow("received_ms past any integer")
        << withField("received_ms", "9.3e18") << -1
        << u"device 1 of the list: its received_ms "_s + milliseconds;
    QTest::newRow("received_ms one past the largest")
        << withField("received_ms", "9007199254740992") << -1
        << u"device 1 of the list: its received_ms "_s + milliseconds;
    QTest::newRow("received_ms below 0")
        << withField("received_ms", "-1") << -1
        << u"device 1 of the list: its received_ms "_s + milliseconds;
    QTest::newRow("received_ms not whole")
        << withField("received_ms", "1.5") << -1
        << u"device 1 of the list: its received_ms "_s + milliseconds;
    QTest::newRow("received_ms as a text")
        << withField("received_ms", "\"12\"") << -1
        << u"device 1 of the list: its received_ms "_s + milliseconds;
    QTest::newRow("row past any integer")
        << withField("row", "-9.3e18") << -1 << u"device 1 of the list: its row "_s + wholeRow;
    QTest::newRow("row 0") << withField("row", "0") << -1
                           << u"device 1 of the list: its row "_s + wholeRow;
    QTest::newRow("row past the table's rows")
        << withField("row", "32768") << -1 << u"device 1 of the list: its row "_s + wholeRow;
    QTest::newRow("row null") << withField("row", "null") << -1
                              << u"device 1 of the list: its row "_s + wholeRow;
    QTest::newRow("an address that is a number")
        << withField("ip_address", "10") << -1
        << u"device 1 of the list: its ip_address must be a text"_s;
    QTest::newRow("an adapter that is a list")
        << withField("adapter", "[]") << -1
        << u"device 1 of the list: its adapter must be a text or null"_s;
    QTest::newRow("a text longer than a cell keeps")
        << withField("description", '"' + QByteArray(1026, 'x') + '"') << -1
        << u"device 1 of the list: its description must be a text of at most 1,025 "
           u"characters, as a cell keeps it, not 1,026"_s;
}

void KnownDevicesTest::read()
{
    QFETCH(QByteArray, json);
    QFETCH(int, devices);
    QFETCH(QString, error);

    const KnownDevices known = ReadKnownDevices(json);
    QCOMPARE(known.errorText, error);
    QCOMPARE(known.devices.size(), qMax(devices, 0));
}

void KnownDevicesTest::files_data()
{
    QTest::addColumn<int>("kind"); // an OddFile::Kind
    QTest::addColumn<QString>("why");

    QTest::newRow("a FIFO without a writer")
        << int(OddFile::FifoWithoutWriter) << u"it is a pipe (a FIFO), not a file"_s;
    QTest::newRow("a FIFO whose writer writes nothing")
        << int(OddFile::FifoWithSilentWriter) << u"it is a pipe (a FIFO), not a file"_s;
    QTest::newRow("/dev/zero") << int(OddFile::Device) << u"it is a device, not a file"_s;
    QTest::newRow("a folder") << int(OddFile::Folder) << u"it is a folder, not a file"_s;
}

void KnownDevicesTest::files()
{
    QFETCH(int, kind);
    QFETCH(QString, why);

    QTemporaryDir folder;
    OddFile odd(OddFile::Kind(kind), folder.filePath(u"odd"_s));
    QVERIFY(odd.isMade());
    const std::optional<KnownDevices> known
        = readLettingGo([&] { return ReadKnownDevicesFile(odd.path()); }, odd, ReadBoundMs);
    QVERIFY2(known, "the read waited on the file");
    QCOMPARE(known->errorText, why);
    QVERIFY(known->devices.isEmpty());
}

void KnownDevicesTest::oversizeFile()
{
    // Refused by its size, unread: the file holds no data, only its length.
    QTemporaryDir folder;
    QFile file(folder.filePath(u"devices.json"_s));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(MaxKnownDevicesFileSize + 1));
    file.close();
    const KnownDevices known = ReadKnownDevicesFile(file.fileName());
    QCOMPARE(known.errorText,
             u"it holds 285,212,673 bytes, more than the 285,212,672 such a file may hold"_s);

    // A list as long as the bound is read, and told from its content.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray list = listOf(2);
    QVERIFY(file.write(list) == list.size() && file.resize(MaxKnownDevicesFileSize));
    file.close();
    QVERIFY2(ReadKnownDevicesFile(file.fileName()).errorText.startsWith(u"it is not JSON"_s),
             qPrintable(ReadKnownDevicesFile(file.fileName()).errorText));
}

void KnownDevicesTest::longestListFits()
{
    // A device whose every text is as long as a cell keeps it, from the longest IPv4 address,
    // through an adapter of the longest name Linux gives one, answering as late as a number
    // of the list may say: written by -f json, it is read back.
    const QString longest(2000, u'x');
    DeviceTable table;
    table.SetHeader();
    table.PlaceDevice({longest, longest, longest, longest}, u"255.255.255.255"_s);
    const QByteArray list
        = JsonArray(table, 1, {RowArrival {QString(15, u'e'), 9'007'199'254'740'991}});
    const KnownDevices known = ReadKnownDevices(list);
    QVERIFY2(known.errorText.isEmpty(), qPrintable(known.errorText));
    QCOMPARE(known.devices.size(), 1);

    // A list of as many as a list holds fits the file's bound: each line but the last ends
    // with a comma, and a row's number takes up to five digits.
    const qint64 line = list.size() - qint64(sizeof "[\n]\n" - 1) + 1 + 4;
    QCOMPARE(line, 4299);
    QVERIFY(MaxKnownDevices * line + 4 <= MaxKnownDevicesFileSize);
}

void KnownDevicesTest::writtenAsRead()
{
    // A list's numbers, whatever their size, are written out as they were read: a number that
    // no integer holds stays a number of its own.
    const QByteArray json = withField("location",
                                      "{\"room\": 9.3e18, \"rack\": [1, -9.3e18, "
                                      "1.5, 0, 12345678901234567890, 1e-300]}");
    const KnownDevices known = ReadKnownDevices(json);
    QVERIFY2(known.errorText.isEmpty(), qPrintable(known.errorText));
    const QJsonObject device = QJsonDocument::fromJson(json).array().first().toObject();
    const QByteArray written
        = JsonObjectOf(FieldsInColumnOrder(JsonFields(known.devices.constFirst())));
    QCOMPARE(QJsonDocument::fromJson(written).object(), device);
}

void KnownDevicesTest::fieldsWrittenAsHeld_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("written"); // as a gone event writes the device

    QTest::newRow("a MAC address alone")
        << QByteArray("{\"mac_address\": \"aa\"}") << QByteArray("{\"mac_address\": \"aa\"}");
    QTest::newRow("null stays null, not left out")
        << QByteArray("{\"received_ms\": null, \"adapter\": null, \"mac_address\": \"AA\", "
                      "\"row\": 3}")
        << QByteArray("{\"row\": 3, \"mac_address\": \"AA\", \"adapter\": null, "
                      "\"received_ms\": null}");
    QTest::newRow("other names among the answer's, by name")
        << QByteArray("{\"zeta\": true, \"received_ms\": 5e0, \"mac_address\": \"AA\", "
                      "\"b\": [1.5], \"adapter\": \"\", \"sw_version\": \"1\"}")
        << QByteArray("{\"mac_address\": \"AA\", \"sw_version\": \"1\", \"adapter\": \"\", "
                      "\"b\": [1.5], \"received_ms\": 5, \"zeta\": true}");
}

void KnownDevicesTest::fieldsWrittenAsHeld()
{
    // A list of another version's may lack fields or hold others: a device gone is written
    // with the fields it was read with, no more.
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, written);
    const KnownDevices known = ReadKnownDevices('[' + entry + ']');
    QVERIFY2(known.errorText.isEmpty(), qPrintable(known.errorText));
    QCOMPARE(JsonObjectOf(FieldsInColumnOrder(JsonFields(known.devices.constFirst()))), written);
}

QTEST_GUILESS_MAIN(KnownDevicesTest)
#include "tst_knowndevices.moc"
