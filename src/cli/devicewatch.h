#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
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
// `goneAfter` scans in a row is gone; one that comes back afterwards appears again. A host can
// answer every scan with thousands of MAC addresses never used before, so the watch keeps at
// most `maxKnown` devices: past that it forgets the one unseen longest (the one first known,
// of those last seen in the same scan), never one seen in the scan for one that was not. A
// device forgotten so is not reported gone; should it come back, it appears again.
class DeviceWatch
{
public:
    // Twice the table's 32,767 rows, to a power of two: room for a full scan's devices and as
    // many again that have not answered for a while.
    static constexpr qsizetype MaxKnownDevices = 65536;

    explicit DeviceWatch(int goneAfter, qsizetype maxKnown = MaxKnownDevices);

    // Devices taken as known before the first scan: only differences from them are reported.
    void know(const QList<QJsonObject> &devices);

    // The events of one scan's devices (each MAC address once, see DistinctByMac): those that
    // appeared or changed in the scan's order, then those now gone in the order they were
    // first known. Its cost grows with the scan's devices, not with the devices known.
    QList<WatchEvent> compare(const QList<QJsonObject> &devices);

    qsizetype knownCount() const { return m_known.size(); }
    bool knows(const QJsonObject &device) const { return m_known.contains(DeviceKey(device)); }
    qsizetype maxKnown() const { return m_maxKnown; }
    // The devices forgotten to keep to maxKnown(), since the watch began: none until the
    // bound is reached.
    qint64 forgottenCount() const { return m_forgotten; }

private:
    // Where a device stands in the order of forgetting: unseen longest first, and of those
    // last seen in one scan, first known first.
    struct Rank
    {
        qint64 lastSeen = 0; // the scan, from 1; 0 before the first
        qint64 firstKnown = 0;
        auto operator<=>(const Rank &) const = default;
    };
    using Ranks = std::map<Rank, QString>;
    struct Known
    {
        QJsonObject fields;
        Ranks::iterator rank;
    };

    // Takes `key` as seen now, with these fields: known from now on if it was not.
    void see(const QString &key, const QJsonObject &fields);
    void forgetBeyondBound();

    const int m_goneAfter;
    const qsizetype m_maxKnown;
    QHash<QString, Known> m_known; // by DeviceKey: a scan of 32,767 devices looks each up once
    Ranks m_ranks; // every key of m_known, unseen longest first
    qint64 m_scans = 0;
    qint64 m_nextFirstKnown = 0;
    qint64 m_forgotten = 0;
};
