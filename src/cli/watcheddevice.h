#pragma once

#include "cli/devicefields.h"

#include <QFlags>
#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// A device as a watch sees it: the fields `vantrel-scan -f json` writes of a row, as values.
// A device of a scan holds every field; one of a list read with --known holds those the list
// gave it, which a list written by another version may not all give, and the fields of other
// names such a list holds besides, kept only to be written back as they were read.
struct WatchedDevice
{
    enum Field : quint8 {
        Row = 0x01,
        IpAddress = 0x02,
        SerialNumber = 0x04,
        MacAddress = 0x08,
        SwVersion = 0x10,
        Description = 0x20,
        Adapter = 0x40,
        ReceivedMs = 0x80,
        EveryField = 0xFF,
    };
    Q_DECLARE_FLAGS(Fields, Field)

    int row = 0;
    QString ipAddress;
    QString serialNumber;
    QString macAddress;
    QString swVersion;
    QString description;
    // Of the answer rather than the device; none where not known.
    std::optional<QString> adapter;
    std::optional<qint64> receivedMs;

    Fields held = EveryField; // those above that it has; one it lacks is empty
    QJsonObject others; // of a list read: fields of other names, as read

    bool holds(Field field) const { return held.testFlag(field); }
    // Its key: the MAC address, whatever the case of its letters.
    QString key() const { return macAddress.trimmed().toUpper(); }
};

Q_DECLARE_OPERATORS_FOR_FLAGS(WatchedDevice::Fields)

// A field of a device that is a text and tells of the device itself.
struct WatchedText
{
    QStringView name;
    WatchedDevice::Field field;
    QString WatchedDevice::*value;
};

// The fields by which two readings of one device are compared, in the order of their names:
// the order in which a change lists them.
inline constexpr std::array<WatchedText, 5> ComparedFields {{
    {DeviceField::Description, WatchedDevice::Description, &WatchedDevice::description},
    {DeviceField::IpAddress, WatchedDevice::IpAddress, &WatchedDevice::ipAddress},
    {DeviceField::MacAddress, WatchedDevice::MacAddress, &WatchedDevice::macAddress},
    {DeviceField::SerialNumber, WatchedDevice::SerialNumber, &WatchedDevice::serialNumber},
    {DeviceField::SwVersion, WatchedDevice::SwVersion, &WatchedDevice::swVersion},
}};
