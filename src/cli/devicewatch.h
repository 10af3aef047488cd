#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What one scan of a watch tells about a device, against the scans before it.
struct WatchEvent
{
    enum Kind { Appeared, Changed, Gone };

    Kind kind = Appeared;
    QJsonObject device; // its fields as --format json gives them; for Gone, as last seen
    QJsonObject was; // for Changed: the fields before
};

// The devices of one scan, one per MAC address.
struct DistinctDevices
{
    QList<QJsonObject> devices; // in the scan's order, each MAC address's first answer
    struct Repeat
    {
        qsizetype first; // the index in devices of the answer that stands for the device
        QJsonObject again;
    };
    QList<Repeat> repeated; // the later answers that gave a MAC address again
};

// A device's key: its MAC address, whatever the case of its letters.
QString DeviceKey(const QJsonObject &device);

// The scan's devices with every MAC address once; the first answer stands for the device.
DistinctDevices DistinctByMac(const QList<QJsonObject> &answers);

// The names of the fields in which two readings of one device differ. Fields that name the
// answer rather than the device (its row, the time it came) are left out, and so are fields
// that only one of them has, so that a list written by another version compares by what both
// hold.
QStringList ChangedFields(const QJsonObject &before, const QJsonObject &after);

// The devices a watch knows, compared with each scan by MAC address. A device that misses
// `goneAfter` scans in a row is gone; one that comes back afterwards appears again.
class DeviceWatch
{
public:
    explicit DeviceWatch(int goneAfter);

    // Devices taken as known before the first scan: only differences from them are reported.
    void know(const QList<QJsonObject> &devices);

    // The events of one scan's devices (each MAC address once, see DistinctByMac): those that
    // appeared or changed in the scan's order, then those now gone in the order they were
    // first known.
    QList<WatchEvent> compare(const QList<QJsonObject> &devices);

    qsizetype knownCount() const { return m_known.size(); }

private:
    struct Known
    {
        QJsonObject fields;
        int missed = 0; // scans in a row without it
    };

    const int m_goneAfter;
    QHash<QString, Known> m_known; // by DeviceKey: a scan of 32,767 devices looks each up once
    QStringList m_order; // the keys of m_known, in the order they were first known
};
