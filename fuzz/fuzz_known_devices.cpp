// A list of known devices (vantrel-scan --watch --known FILE) from any bytes: ReadKnownDevices,
// then each device written out as a watch's event lines write it (JsonFields, JsonObjectOf).
// Checks what the reading promises, on every input:
//  - a refusal holds no device, and its message is short and holds no hidden character;
//  - a list read holds at most MaxKnownDevices devices, each with a mac_address, and each
//    field that -f json writes within its range;
//  - a device written out is JSON that reads back to a device written out the same way, its
//    fields of -f json exactly as read, those it lacked still lacking: whatever numbers the
//    list holds, and however deep, no conversion overflows (the sanitizer ends the run on one).
#include "cli/deviceoutput.h"
#include "cli/knowndevices.h"
#include "fuzzsupport.h"
#include "table/celltext.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype LongestMessage = 300;
constexpr qsizetype LongestText = 1025; // a cell's characters and its ellipsis

bool isWhole(const QJsonValue &value, double lowest, double highest)
{
    const double number = value.toDouble();
    return value.isDouble() && number >= lowest && number <= highest
        && number == std::floor(number);
}

bool isText(const QJsonValue &value)
{
    return value.isString() && value.toString().size() <= LongestText;
}

void checkDevice(const WatchedDevice &device, const QJsonObject &entry)
{
    // The list's entry held what -f json writes.
    FUZZ_REQUIRE(!entry.value(u"mac_address").toString().trimmed().isEmpty());
    for (const QStringView name :
         {u"ip_address", u"serial_number", u"mac_address", u"sw_version", u"description"})
        FUZZ_REQUIRE(!entry.contains(name) || isText(entry.value(name)));
    if (entry.contains(u"row"))
        FUZZ_REQUIRE(isWhole(entry.value(u"row"), 1, 32767));
    if (const QJsonValue received = entry.value(u"received_ms"); entry.contains(u"received_ms"))
        FUZZ_REQUIRE(received.isNull() || isWhole(received, 0, 9007199254740991.0));
    if (const QJsonValue adapter = entry.value(u"adapter"); entry.contains(u"adapter"))
        FUZZ_REQUIRE(adapter.isNull() || isText(adapter));
    FUZZ_REQUIRE(!device.key().isEmpty());

    // As a gone device's event line writes it, and as the next reader reads that.
    const QByteArray written = JsonObjectOf(FieldsInColumnOrder(JsonFields(device)));
    QJsonParseError error {};
    const QJsonDocument again = QJsonDocument::fromJson(written, &error);
    FUZZ_REQUIRE(error.error == QJsonParseError::NoError && again.isObject());
    FUZZ_REQUIRE(JsonObjectOf(FieldsInColumnOrder(again.object())) == written);
    const KnownDevices reread = ReadKnownDevices('[' + written + ']');
    FUZZ_REQUIRE(reread.errorText.isEmpty() && reread.devices.size() == 1);
    FUZZ_REQUIRE(JsonObjectOf(FieldsInColumnOrder(JsonFields(reread.devices.constFirst())))
                 == written);
    // The fields of -f json exactly as the list gave them, and held only where it gave them.
    for (const QStringView name : {u"row", u"ip_address", u"serial_number", u"mac_address",
                                   u"sw_version", u"description", u"adapter", u"received_ms"}) {
        FUZZ_REQUIRE(again.object().contains(name) == entry.contains(name));
        FUZZ_REQUIRE(again.object().value(name) == entry.value(name));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MakeQtWarningsFatal();
    FUZZ_REQUIRE(ReadKnownDevices("[{\"mac_address\": \"AA\"}]").devices.size() == 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray json
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const KnownDevices known = ReadKnownDevices(json);
    if (!known.errorText.isEmpty()) {
        FUZZ_REQUIRE(known.devices.isEmpty());
        FUZZ_REQUIRE(known.errorText.size() <= LongestMessage);
        FUZZ_REQUIRE(std::none_of(known.errorText.begin(), known.errorText.end(),
                                  [](QChar c) { return IsHiddenCharacter(c.unicode()); }));
        return 0;
    }
    FUZZ_REQUIRE(known.devices.size() <= MaxKnownDevices);
    // The entries as the list gave them, to hold the devices read against.
    const QJsonArray entries = QJsonDocument::fromJson(json).array();
    FUZZ_REQUIRE(entries.size() == known.devices.size());
    for (qsizetype index = 0; index < entries.size(); ++index)
        checkDevice(known.devices.at(index), entries.at(index).toObject());
    return 0;
}
