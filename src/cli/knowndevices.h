#pragma once

#include "cli/watcheddevice.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A list written earlier by `vantrel-scan -f json`, which a watch compares its first scan with
// (--known FILE).

// The most devices a list holds: twice the rows of the largest scan.
inline constexpr qsizetype MaxKnownDevices = 65'536;

// The largest file read: a list of MaxKnownDevices devices as `vantrel-scan -f json` writes
// them, every text field as long as the table keeps it (1,024 characters and the ellipsis, one
// byte each in UTF-8, as addresses, serials and versions are), takes 4,299 bytes a device,
// 281,739,268 bytes in all (268.7 MiB).
inline constexpr qint64 MaxKnownDevicesFileSize = 272 * 1024 * 1024;

// The devices of a list, or why it cannot be read.
struct KnownDevices
{
    QList<WatchedDevice> devices;
    QString errorText; // empty when read
};

// The devices of a list's text: a JSON array of at most MaxKnownDevices objects, each with a
// mac_address, and each field that `vantrel-scan -f json` writes of its type and within its
// range (row a whole number from 1 to 32,767; received_ms a whole number of milliseconds from
// 0 to 2^53 - 1, or null; adapter a text or null; the others texts; every text at most as long
// as a table's cell and its ellipsis). A device holds the fields its entry gives; fields of
// other names are kept as they are. An error
// names the device by its place in the list, from 1, and the field.
KnownDevices ReadKnownDevices(const QByteArray &json);

// The same for the file at `path`, read by ReadBoundedFile with MaxKnownDevicesFileSize: never
// waiting for a FIFO's writer, nor reading a device.
KnownDevices ReadKnownDevicesFile(const QString &path);
