/*
 * Feeds a DeviceWatch lists of devices, one list for each scan, and compares the events it returns
 * with texts such as "changed BB sw_version". The helpers turn short specs into devices and events
 * back into text, so a data row reads as a small story of scans. One watch serves a whole row,
 * because what it tells of a scan depends on what it knew before: know() comes first, then
 * compare() once per scan, in order. The later tests cover the functions beside the watch:
 * comparing fields, dropping repeated MAC addresses, reading known lists and writing event lines
 * and times.
 */
#include "cli/devicefields.h"
#include "cli/devicewatch.h"
#include "cli/knowndevices.h"
#include "cli/watchevents.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A device as "MAC IP SW", with a row number of its own so that rows never count as changes;
// without an adapter or a time.
WatchedDevice device(const QString &spec, int row = 1)
{
    const QStringList parts = spec.split(u' ');
    WatchedDevice device;
    device.row = row;
    device.ipAddress = parts.value(1, u"10.0.0.2"_s);
    // Upper case here keeps the serial number equal for "aa:bb" and "AA:BB"; otherwise the row on
    // letter case would see a changed serial number.
    device.serialNumber = u"S-"_s + parts.value(0).toUpper();
    device.macAddress = parts.value(0);
    device.swVersion = parts.value(2, u"1.0"_s);
    device.description = u"Device"_s;
    // Marks the adapter and the time as not held. A test that wants them must set the values and
    // these two bits again.
    device.held &= ~(WatchedDevice::Adapter | WatchedDevice::ReceivedMs);
    return device;
}

// A device's fields as JSON, as a reader of its event line would have them.
QJsonObject jsonOf(const WatchedDevice &device)
{
    // Holds no adapter and no time, in line with what device() marks as held; eventLines compares
    // whole objects, so one key too many would fail it.
    return QJsonObject {
        {DeviceField::Row.toString(), device.row},
        {DeviceField::IpAddress.toString(), device.ipAddress},
        {DeviceField::SerialNumber.toString(), device.serialNumber},
        {DeviceField::MacAddress.toString(), device.macAddress},
        {DeviceField::SwVersion.toString(), device.swVersion},
        {DeviceField::Description.toString(), device.description},
    };
}

// Devices as "MAC IP SW, MAC IP SW"; empty: none.
QList<WatchedDevice> devices(const QString &specs)
{
    QList<WatchedDevice> list;
    // Rows count from 1 within one list, so a device can move: in the second scan of "added, new
    // software…" CC goes from row 3 to row 4, and only its address may be told as changed.
    int row = 0;
    for (const QString &spec : specs.split(u", "_s, Qt::SkipEmptyParts))
        list.append(device(spec, ++row));
    return list;
}

// An event as "kind MAC", and for a change the fields that changed.
QString described(const WatchEvent &event)
{
    // Indexed by the event's kind, so the order here must follow the values of WatchEvent's kinds.
    static const QStringList kinds {u"appeared"_s, u"changed"_s, u"gone"_s};
    QString text = kinds[event.kind] + u' ' + event.device.macAddress;
    if (event.kind == WatchEvent::Changed)
        text += u' ' + ChangedFields(event.was, event.device).join(u'+');
    return text;
}

} // namespace

class DeviceWatchTest : public QObject
{
    Q_OBJECT

private slots:
    void scans_data();
    void scans();
    void bound_data();
    void bound();
    void boundAgainstFreshDevices();
    void distinctByMac();
    void answerFieldsAreNoChange();
    void fieldsOfOneAreNoChange();
    void knownLists_data();
    void knownLists();
    void eventLines();
    void rfc3339_data();
    void rfc3339();
};

// Each row needs one entry in events for every scan, since the test indexes both lists with the
// same number. An empty QString in scans is a scan nobody answered; in events it is a scan with
// nothing to tell.
void DeviceWatchTest::scans_data()
{
    QTest::addColumn<int>("goneAfter");
    QTest::addColumn<QString>("known");
    QTest::addColumn<QStringList>("scans"); // the devices of each scan
    QTest::addColumn<QStringList>("events"); // each scan's events, "; " between them

    QTest::newRow("first scan: every device appears")
        << 3 << QString() << QStringList {u"AA 10.0.0.2, BB 10.0.0.3"_s}
        << QStringList {u"appeared AA; appeared BB"_s};
    // With a limit of 1, AA goes at the first scan without it. Events come in the order of the
    // answers: BB, then DD, then CC.
    QTest::newRow("added, new software, new address, taken away")
        << 1 << QString()
        << QStringList {u"AA 10.0.0.2 1.0, BB 10.0.0.3 1.0, CC 10.0.0.4 1.0"_s,
                        u"AA 10.0.0.2 1.0, BB 10.0.0.3 2.0, DD 10.0.0.5 1.0, CC 10.0.0.9 1.0"_s,
                        u"BB 10.0.0.3 2.0, DD 10.0.0.5 1.0, CC 10.0.0.9 1.0"_s}
        << QStringList {u"appeared AA; appeared BB; appeared CC"_s,
                        u"changed BB sw_version; appeared DD; changed CC ip_address"_s,
                        u"gone AA"_s};
    // BB misses scans 2, 3 and 4; the third miss in a row reaches the limit. Scan 5 stays silent
    // because a device is told gone only once.
    QTest::newRow("gone only after N missed scans in a row")
        << 3 << QString() << QStringList {u"AA, BB"_s, u"AA"_s, u"AA"_s, u"AA"_s, u"AA"_s}
        << QStringList {u"appeared AA; appeared BB"_s, QString(), QString(), u"gone BB"_s,
                        QString()};
    // BB misses scan 2, and its answer in scan 3 sets the count back to none. The misses in scans
    // 4 and 5 then make two; without the reset it would be gone in scan 4 already.
    QTest::newRow("a sleeping device that misses one scan stays")
        << 2 << QString() << QStringList {u"AA, BB"_s, u"AA"_s, u"AA, BB"_s, u"AA"_s, u"AA"_s}
        << QStringList {u"appeared AA; appeared BB"_s, QString(), QString(), QString(),
                        u"gone BB"_s};
    QTest::newRow("a device gone and back appears again")
        << 1 << QString() << QStringList {u"AA"_s, QString(), u"AA"_s}
        << QStringList {u"appeared AA"_s, u"gone AA"_s, u"appeared AA"_s};
    // CC is missing too, but one miss of three tells nothing yet.
    QTest::newRow("known list: only the differences")
        << 3 << u"AA 10.0.0.2 1.0, BB 10.0.0.3 1.0, CC 10.0.0.4 1.0"_s
        << QStringList {u"AA 10.0.0.2 1.0, BB 10.0.0.3 1.1, DD 10.0.0.5"_s}
        << QStringList {u"changed BB sw_version; appeared DD"_s};
    // A known device counts its misses from the first scan on: BB misses scans 1 and 2 and goes in
    // the second. AA is known already and so does not appear.
    QTest::newRow("known devices missing from the first scan go after N")
        << 2 << u"AA, BB"_s << QStringList {u"AA"_s, u"AA"_s}
        << QStringList {QString(), u"gone BB"_s};
    QTest::newRow("MAC addresses in either case are one device")
        << 3 << QString() << QStringList {u"aa:bb 10.0.0.2"_s, u"AA:BB 10.0.0.2"_s}
        << QStringList {u"appeared aa:bb"_s, QString()};
    QTest::newRow("several fields change at once")
        << 3 << QString() << QStringList {u"AA 10.0.0.2 1.0"_s, u"AA 10.0.0.7 2.0"_s}
        << QStringList {u"appeared AA"_s, u"changed AA ip_address+sw_version"_s};
}

void DeviceWatchTest::scans()
{
    QFETCH(int, goneAfter);
    QFETCH(QString, known);
    QFETCH(QStringList, scans);
    QFETCH(QStringList, events);

    DeviceWatch watch(goneAfter);
    // Must come before the first compare, or the listed devices would be told as appeared. Rows
    // without a known list pass an empty one.
    watch.know(devices(known));
    for (qsizetype scan = 0; scan < scans.size(); ++scan) {
        QStringList seen;
        for (const WatchEvent &event : watch.compare(devices(scans[scan])))
            seen.append(described(event));
        // A failure returns from the test here, so the message names the first scan that went
        // wrong, counted from 1.
        QVERIFY2(seen.join(u"; "_s) == events[scan],
                 qPrintable(u"scan %1: %2"_s.arg(scan + 1).arg(seen.join(u"; "_s))));
    }
}

// The limit of 100 missed scans keeps devices from going by absence, so in those rows only the
// bound removes any. The row with a limit of 2 lets both happen.
void DeviceWatchTest::bound_data()
{
    QTest::addColumn<int>("maxKnown");
    QTest::addColumn<int>("goneAfter");
    QTest::addColumn<QString>("known");
    QTest::addColumn<QStringList>("scans");
    QTest::addColumn<QStringList>("events"); // each scan's, "; " between them
    QTest::addColumn<QString>("knownAfter"); // the devices known after the last scan
    QTest::addColumn<int>("forgotten");

    QTest::newRow("at the bound: nothing forgotten")
        << 4 << 100 << QString() << QStringList {u"A, B"_s, u"C, D"_s}
        << QStringList {u"appeared A; appeared B"_s, u"appeared C; appeared D"_s} << u"A, B, C, D"_s
        << 0;
    // Six devices came and four fit. A, B and C were all last seen in scan 1, so the two known
    // first, A and B, are forgotten.
    QTest::newRow("past it: those unseen longest go, without a gone event")
        << 4 << 100 << QString() << QStringList {u"A, B, C"_s, u"D, E, F"_s}
        << QStringList {u"appeared A; appeared B; appeared C"_s,
                        u"appeared D; appeared E; appeared F"_s}
        << u"C, D, E, F"_s << 2;
    // The second scan makes five known, and B goes. The third makes six, and C and D go, which
    // gives three forgotten; A was seen each time and outlasts them.
    QTest::newRow("a device seen in every scan stays")
        << 4 << 100 << QString() << QStringList {u"A, B, C"_s, u"A, D, E"_s, u"A, F, G"_s}
        << QStringList {u"appeared A; appeared B; appeared C"_s, u"appeared D; appeared E"_s,
                        u"appeared F; appeared G"_s}
        << u"A, E, F, G"_s << 3;
    // D answered before C in the second scan, but C was known first: C goes first.
    QTest::newRow("last seen in one scan: the first known goes first")
        << 4 << 100 << QString() << QStringList {u"A, B, C, D"_s, u"D, C"_s, u"E, F"_s, u"G"_s}
        << QStringList {u"appeared A; appeared B; appeared C; appeared D"_s, QString(),
                        u"appeared E; appeared F"_s, u"appeared G"_s}
        << u"D, E, F, G"_s << 3;
    // A and B, forgotten in the second scan, are never told gone; C, D and E are.
    QTest::newRow("forgotten: no gone event, and on its return it appears again")
        << 3 << 2 << QString()
        << QStringList {u"A, B"_s, u"C, D, E"_s, u"C, D, E"_s, QString(), QString(), u"A"_s}
        << QStringList {u"appeared A; appeared B"_s,
                        u"appeared C; appeared D; appeared E"_s,
                        QString(),
                        QString(),
                        u"gone C; gone D; gone E"_s,
                        u"appeared A"_s}
        << u"A"_s << 2;
    // The list alone forgets A and B. A then answers and counts as new, which makes five, so D
    // goes as the first of the unseen D, E and F: three forgotten in all.
    QTest::newRow("a known list past the bound keeps its last devices")
        << 4 << 100 << u"A, B, C, D, E, F"_s << QStringList {u"A, C"_s}
        << QStringList {u"appeared A"_s} << u"A, C, E, F"_s << 3;
}

void DeviceWatchTest::bound()
{
    QFETCH(int, maxKnown);
    QFETCH(int, goneAfter);
    QFETCH(QString, known);
    QFETCH(QStringList, scans);
    QFETCH(QStringList, events);
    QFETCH(QString, knownAfter);
    QFETCH(int, forgotten);

    DeviceWatch watch(goneAfter, maxKnown);
    watch.know(devices(known));
    for (qsizetype scan = 0; scan < scans.size(); ++scan) {
        QStringList seen;
        for (const WatchEvent &event : watch.compare(devices(scans[scan])))
            seen.append(described(event));
        QVERIFY2(seen.join(u"; "_s) == events[scan],
                 qPrintable(u"scan %1: %2"_s.arg(scan + 1).arg(seen.join(u"; "_s))));
        // Checked after every scan, as a watch that outgrew its bound in between could still end
        // within it.
        QVERIFY(watch.knownCount() <= maxKnown);
    }
    QStringList kept;
    // The letters are asked in this order, so knownAfter has to be written alphabetically, and a
    // row using a letter past G would need it added here.
    for (const QString &mac : {u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s, u"F"_s, u"G"_s}) {
        if (watch.knows(device(mac)))
            kept.append(mac);
    }
    QCOMPARE(kept.join(u", "_s), knownAfter);
    QCOMPARE(watch.forgottenCount(), forgotten);
}

void DeviceWatchTest::boundAgainstFreshDevices()
{
    // A host that answers every scan with 20,000 MAC addresses never used before, and one
    // device that answers every scan: the watch keeps to its bound and says when it reached
    // it; the steady device and the latest scans stay, the first scans go.
    constexpr int PerScan = 20000;
    // The MAC texts carry the scan and the index, so that the checks below can name one device:
    // "0A:3:14464" is number 14464 of scan 3.
    const auto scanOf = [](int scan) {
        QList<WatchedDevice> list {device(u"02:00:00:00:00:01"_s)};
        for (int i = 0; i < PerScan; ++i)
            list.append(device(u"0A:%1:%2"_s.arg(scan).arg(i), i + 2));
        return list;
    };
    // No second argument, so the default bound applies. A limit of 1000 misses is out of reach in
    // six scans, which rules out gone events.
    DeviceWatch watch(1000);
    QCOMPARE(watch.maxKnown(), 65536);
    for (int scan = 1; scan <= 6; ++scan) {
        const qsizetype events = watch.compare(scanOf(scan)).size();
        QCOMPARE(events, scan == 1 ? PerScan + 1 : PerScan); // appeared, and never gone
        // Different devices so far, the steady one counted once. After scan 3 that is 60,001,
        // still within the bound; after scan 4 it is 80,001, so 65,536 are known and 14,465
        // forgotten.
        const qsizetype came = 1 + qsizetype(scan) * PerScan;
        QCOMPARE(watch.knownCount(), qMin<qsizetype>(came, DeviceWatch::MaxKnownDevices));
        QCOMPARE(watch.forgottenCount(), qMax<qsizetype>(0, came - DeviceWatch::MaxKnownDevices));
    }
    QVERIFY(watch.knows(device(u"02:00:00:00:00:01"_s)));
    // 120,001 came: the first 54,465 to be forgotten are scans 1 and 2 and most of scan 3.
    QVERIFY(!watch.knows(device(u"0A:1:0"_s)));
    // Scans 1 and 2 make up 40,000 of the forgotten, which leaves 14,465 of scan 3: indexes 0 to
    // 14464. The next index is the first one kept.
    QVERIFY(!watch.knows(device(u"0A:3:14464"_s)));
    QVERIFY(watch.knows(device(u"0A:3:14465"_s)));
    // A step of 997 samples 21 devices spread over the last scan, from index 0 to 19940.
    for (int i = 0; i < PerScan; i += 997)
        QVERIFY(watch.knows(device(u"0A:6:%1"_s.arg(i))));
}

void DeviceWatchTest::answerFieldsAreNoChange()
{
    // The row, the time and the adapter of an answer tell of the answer, not of the device: a
    // host on two networks may hear one device through either.
    WatchedDevice before = device(u"AA 10.0.0.2 1.0"_s, 1);
    before.adapter = u"eth0"_s;
    before.receivedMs = 3;
    // Both bits have to be set on both sides. Fields that are not held are not compared, and the
    // test would then pass without showing anything.
    before.held |= WatchedDevice::Adapter | WatchedDevice::ReceivedMs;
    WatchedDevice after = device(u"AA 10.0.0.2 1.0"_s, 9);
    after.adapter = u"wlan0"_s;
    after.receivedMs = 250;
    after.held |= WatchedDevice::Adapter | WatchedDevice::ReceivedMs;
    QCOMPARE(ChangedFields(before, after), QStringList());
    // The same pair with one real difference, to show that the empty result above did not come
    // from comparing nothing.
    after.swVersion = u"1.1"_s;
    QCOMPARE(ChangedFields(before, after), QStringList {u"sw_version"_s});
}

void DeviceWatchTest::fieldsOfOneAreNoChange()
{
    // A list written by another version holds fewer fields: only those both hold compare.
    const KnownDevices known
        = ReadKnownDevices(R"([{"mac_address": "aa", "ip_address": "10.0.0.9", "x": 1}])");
    // Comes before constFirst(), which needs a list that is not empty.
    QVERIFY2(known.errorText.isEmpty(), qPrintable(known.errorText));
    QCOMPARE(ChangedFields(known.devices.constFirst(), device(u"AA 10.0.0.2 2.0"_s)),
             QStringList {u"ip_address"_s});
    // The other way round as well: a field missing on either side is left out of the comparison.
    // The MAC "aa" against "AA" is no change either.
    QCOMPARE(ChangedFields(device(u"AA 10.0.0.2 2.0"_s), known.devices.constFirst()),
             QStringList {u"ip_address"_s});
}

void DeviceWatchTest::distinctByMac()
{
    // The second answer of AA comes from another address: the first one stands.
    const DistinctDevices distinct
        = DistinctByMac(devices(u"AA 10.0.0.2, BB 10.0.0.3, aa 10.0.0.4, CC 10.0.0.5"_s));
    QCOMPARE(distinct.devices.size(), 3);
    QCOMPARE(distinct.devices[0].ipAddress, u"10.0.0.2"_s);
    QCOMPARE(distinct.repeated.size(), 1);
    // Zero is the place of the first AA, the answer that stands; the later one is kept whole
    // beside it.
    QCOMPARE(distinct.repeated[0].first, 0);
    QCOMPARE(distinct.repeated[0].again.ipAddress, u"10.0.0.4"_s);
}

void DeviceWatchTest::knownLists_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("devices"); // -1: refused
    QTest::addColumn<QString>("error");

    QTest::newRow("as -f json writes it")
        << QByteArray("[\n  {\"row\": 1, \"ip_address\": \"10.0.0.2\", \"mac_address\": "
                      "\"AA\"},\n  {\"row\": 2, \"mac_address\": \"BB\"}\n]\n")
        << 2 << QString();
    // An empty list is a valid one with no devices, unlike the refused inputs below.
    QTest::newRow("no device") << QByteArray("[]\n") << 0 << QString();
    QTest::newRow("not JSON") << QByteArray("1,2,3") << -1 << u"not JSON"_s;
    QTest::newRow("an object") << QByteArray("{\"row\": 1}") << -1 << u"not a list"_s;
    // One bad device refuses the whole list, and the message counts devices from 1.
    QTest::newRow("a device without MAC") << QByteArray("[{\"mac_address\": \"AA\"}, {\"row\": 2}]")
                                          << -1 << u"device 2 of the list has no mac_address"_s;
}

void DeviceWatchTest::knownLists()
{
    QFETCH(QByteArray, json);
    // Hides the helper devices() within this test.
    QFETCH(int, devices);
    QFETCH(QString, error);

    const KnownDevices known = ReadKnownDevices(json);
    QCOMPARE(known.errorText.isEmpty(), devices >= 0);
    // Every text contains the empty one, so this line tests only the refused lists; for the others
    // the line above has already asked for no error.
    QVERIFY2(known.errorText.contains(error), qPrintable(known.errorText));
    if (devices >= 0)
        QCOMPARE(known.devices.size(), devices);
}

void DeviceWatchTest::eventLines()
{
    const QDateTime time(QDate(2026, 12, 19), QTime(5, 30, 0, 250), Qt::OffsetFromUTC, 3600);
    WatchedDevice before = device(u"AA 10.0.0.2 1.0"_s, 4);
    // A quote, a line break and an escape sequence that clears a terminal: each output format has
    // to make these harmless to its reader.
    before.description = u"Pump \"7\"\n\x1b[2J"_s;
    WatchedDevice after = before;
    after.swVersion = u"2.0"_s;
    const WatchEvent changed {WatchEvent::Changed, after, before};

    // JSON: the event and time first, then the device's fields in --format json's order.
    const QByteArray line = EventJsonLine(changed, time);
    QVERIFY(line.endsWith('\n'));
    // The line break in the description must be written as an escape, or one event would take two
    // lines.
    QCOMPARE(line.count('\n'), 1);
    QVERIFY2(
        line.startsWith("{\"event\": \"changed\", \"time\": \"2026-12-19T05:30:00.250+01:00\", "
                        "\"row\": 4, \"ip_address\": \"10.0.0.2\", \"serial_number\": "),
        line.constData());
    QVERIFY(line.contains("\\u001b[2J"));
    const QJsonObject read = QJsonDocument::fromJson(line).object();
    QCOMPARE(read.value(u"sw_version"), u"2.0"_s);
    // Compares the whole object, so "was" must hold exactly these six fields with their earlier
    // values.
    QCOMPARE(read.value(u"was").toObject(), jsonOf(before));
    QCOMPARE(read.value(u"description"), jsonOf(before).value(u"description"));

    // For people: one line, what changed, and nothing that drives the terminal.
    const QByteArray readable = ReadableEventLine(changed, time);
    // The readable time drops the milliseconds and the offset, and a change shows the old and new
    // value in place of the description.
    QCOMPARE(readable,
             QByteArray("2026-12-19 05:30:00  changed   10.0.0.2         AA  "
                        "sw_version: 1.0 -> 2.0\n"));
    // Here the description is shown: its line break becomes a blank and the escape character the
    // four visible characters \x1B.
    const QByteArray gone = ReadableEventLine({WatchEvent::Gone, before, {}}, time);
    QVERIFY2(gone.endsWith("gone      10.0.0.2         AA  1.0  Pump \"7\" \\x1B[2J\n"),
             gone.constData());
    QVERIFY(!EventJsonLine({WatchEvent::Gone, before, {}}, time).contains("\"was\""));
}

void DeviceWatchTest::rfc3339_data()
{
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<QString>("text");

    // An offset of zero is written in digits, not as "Z".
    QTest::newRow("UTC written as an offset") << 0 << u"2026-12-19T05:30:00.007+00:00"_s;
    QTest::newRow("east") << 19800 << u"2026-12-19T05:30:00.007+05:30"_s;
    // 12,600 seconds are 3 hours and 30 minutes; the sign must stand once, before the hours, and
    // not again at the minutes.
    QTest::newRow("west") << -12600 << u"2026-12-19T05:30:00.007-03:30"_s;
}

void DeviceWatchTest::rfc3339()
{
    QFETCH(int, offsetSeconds);
    QFETCH(QString, text);
    // Seven milliseconds show that the fraction is filled up to three digits: .007, not .7.
    const QDateTime time(QDate(2026, 12, 19), QTime(5, 30, 0, 7), Qt::OffsetFromUTC, offsetSeconds);
    QCOMPARE(Rfc3339(time), text);
}

// Runs without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(DeviceWatchTest)
#include "tst_devicewatch.moc"
