/*
 * Reads a saved JSON list back into devices that a watch can compare with, and refuses the whole
 * list at the first entry that does not fit. The text passes through stages that must keep their
 * order: a count of commas bounds the number of entries before anything is parsed, the parser then
 * builds the document, deviceRefused checks an entry, and deviceOf converts it without checking
 * again. A refusal travels up as a text, empty meaning accepted, and ends in errorText with no
 * devices beside it.
 */
#include "cli/knowndevices.h"

#include "cli/devicefields.h"
#include "scan/boundedfile.h"
#include "table/devicetable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The longest text a cell holds: its kept characters and the ellipsis after a cut.
constexpr qsizetype MaxTextLength = DeviceTable::MaxCellLength + 1;
// The largest whole number that every JSON reader keeps exactly (2^53 - 1).
constexpr double MaxExactNumber = 9'007'199'254'740'991.0;

// The locale is fixed so that messages read the same under every user's settings: 65536 becomes
// 65,536. The cast drops any fraction, so only whole numbers belong here.
QString number(double value)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(qint64(value));
}

// Whether the JSON array that `json` begins with holds more than `limit` entries, told from its
// commas alone: a list of millions of empty objects takes gigabytes once parsed. Text that is
// no such array is left for the parser to name.
bool holdsMoreThan(QByteArrayView json, qsizetype limit)
{
    // A list of n entries has n - 1 commas between them, so reaching `limit` commas proves one
    // entry more: with a limit of 2, [{},{},{}] is told at its second comma.
    qsizetype commas = 0;
    int depth = 0;
    bool inString = false;
    for (qsizetype at = 0; at < json.size(); ++at) {
        const char c = json[at];
        if (inString) {
            // The character after a backslash is skipped, or an escaped quote would seem to end
            // the string and the commas behind it would be counted.
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            // The outermost bracket has closed, or one closed that was never opened; whatever
            // follows is the parser's to judge.
            if (--depth <= 0)
                return false;
            break;
        case ',':
            // Commas between the fields of a device lie at depth 2 and do not count.
            if (depth == 1 && ++commas >= limit)
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// Why a field of a device does not hold what `vantrel-scan -f json` writes there, or nothing.
QString wholeNumberRefused(const QJsonValue &value, double lowest, double highest, bool nullable)
{
    if (nullable && value.isNull())
        return {};
    const double given = value.toDouble();
    if (value.isDouble() && given >= lowest && given <= highest && given == std::trunc(given))
        return {};
    return (nullable ? u"null or a whole number from %1 to %2"_s
                     : u"a whole number from %1 to %2"_s)
        .arg(number(lowest), number(highest));
}

QString textRefused(const QJsonValue &value, bool nullable)
{
    if (nullable && value.isNull())
        return {};
    if (!value.isString())
        return nullable ? u"a text or null"_s : u"a text"_s;
    // The length counts UTF-16 units, so a character outside the basic plane counts as two.
    if (const qsizetype length = value.toString().size(); length > MaxTextLength)
        return u"a text of at most %1 characters, as a cell keeps it, not %2"_s.arg(
            number(double(MaxTextLength)), number(double(length)));
    return {};
}

QString fieldRefused(const QString &name, const QJsonValue &value)
{
    if (name == DeviceField::Row)
        return wholeNumberRefused(value, 1, DeviceTable::MaxDataRows, false);
    if (name == DeviceField::ReceivedMs)
        return wholeNumberRefused(value, 0, MaxExactNumber, true);
    if (name == DeviceField::Adapter)
        return textRefused(value, true);
    if (name == DeviceField::IpAddress || name == DeviceField::SerialNumber
        || name == DeviceField::MacAddress || name == DeviceField::SwVersion
        || name == DeviceField::Description)
        return textRefused(value, false);
    // A field of another version's: compared only with a field of its name, printed as read.
    return {};
}

// Why a device of the list cannot be known, or nothing; `place` counts from 1.
QString deviceRefused(const QJsonValue &entry, qsizetype place)
{
    if (!entry.isObject())
        return u"device %1 of the list is no object of fields, as 'vantrel-scan -f json' "
               u"writes"_s.arg(place);
    const QJsonObject device = entry.toObject();
    for (auto field = device.begin(); field != device.end(); ++field) {
        // The first arg() fills the place, the second both remaining markers at once: the field's
        // name, then what it must be.
        if (const QString wanted = fieldRefused(field.key(), field.value()); !wanted.isEmpty())
            return u"device %1 of the list: its %2 must be %3"_s.arg(place).arg(field.key(),
                                                                                wanted);
    }
    // Catches a missing field as well as a blank one, since the value of an absent name reads as
    // an empty text. A watch matches devices by this address, so an entry without it could not be
    // followed.
    if (device.value(DeviceField::MacAddress).toString().trimmed().isEmpty())
        return u"device %1 of the list has no %2"_s.arg(place).arg(DeviceField::MacAddress);
    return {};
}

// A device of the list as read, its fields checked by deviceRefused.
WatchedDevice deviceOf(const QJsonObject &entry)
{
    WatchedDevice device;
    // Starting with no field held, the flags end up naming just the fields this entry gives, and
    // ChangedFields passes over the rest.
    device.held = {};
    for (auto field = entry.begin(); field != entry.end(); ++field) {
        const QString name = field.key();
        const QJsonValue value = field.value();
        const auto text = [&](WatchedDevice::Field held, QString &into) {
            device.held |= held;
            into = value.toString();
        };
        if (name == DeviceField::Row) {
            device.held |= WatchedDevice::Row;
            device.row = value.toInt();
        } else if (name == DeviceField::IpAddress) {
            text(WatchedDevice::IpAddress, device.ipAddress);
        } else if (name == DeviceField::SerialNumber) {
            text(WatchedDevice::SerialNumber, device.serialNumber);
        } else if (name == DeviceField::MacAddress) {
            text(WatchedDevice::MacAddress, device.macAddress);
        } else if (name == DeviceField::SwVersion) {
            text(WatchedDevice::SwVersion, device.swVersion);
        } else if (name == DeviceField::Description) {
            text(WatchedDevice::Description, device.description);
        } else if (name == DeviceField::Adapter) {
            // Held even when null: the list did give the field, as not known, which is different
            // from leaving it out.
            device.held |= WatchedDevice::Adapter;
            if (!value.isNull())
                device.adapter = value.toString();
        } else if (name == DeviceField::ReceivedMs) {
            device.held |= WatchedDevice::ReceivedMs;
            // Read as 64 bits, since the accepted range reaches far beyond an int.
            if (!value.isNull())
                device.receivedMs = value.toInteger();
        } else {
            device.others.insert(name, value);
        }
    }
    return device;
}

} // namespace

KnownDevices ReadKnownDevices(const QByteArray &json)
{
    // Has to come before fromJson(), whose memory use it bounds. A list of exactly MaxKnownDevices
    // entries still passes.
    if (holdsMoreThan(json, MaxKnownDevices))
        return {{},
                u"it holds more than %1 devices, the most a list may hold"_s.arg(
                    number(double(MaxKnownDevices)))};
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return {{}, u"it is not JSON (%1 at byte %2)"_s.arg(error.errorString()).arg(error.offset)};
    if (!document.isArray())
        return {{}, u"it is not a list of devices, as 'vantrel-scan -f json' writes"_s};
    KnownDevices known;
    const QJsonArray devices = document.array();
    known.devices.reserve(devices.size());
    for (qsizetype index = 0; index < devices.size(); ++index) {
        const QJsonValue entry = devices.at(index);
        // The devices read so far are dropped with the refusal, so a caller never gets part of a
        // list. An empty array is accepted and gives no devices and no error. Entries that repeat
        // a MAC address are kept here; DeviceWatch::know takes the first of them.
        if (const QString refused = deviceRefused(entry, index + 1); !refused.isEmpty())
            return {{}, refused};
        known.devices.append(deviceOf(entry.toObject()));
    }
    return known;
}

KnownDevices ReadKnownDevicesFile(const QString &path)
{
    const BoundedFile file = ReadBoundedFile(path, MaxKnownDevicesFileSize);
    // A file that could not be read is reported with the reader's own reason, and its bytes are
    // not parsed.
    if (!file.ok())
        return {{}, file.errorText};
    return ReadKnownDevices(file.bytes);
}
