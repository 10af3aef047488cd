#pragma once

#include "cli/watcheddevice.h"

#include <QByteArray>
#include <QHash>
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
    WatchedDevice device; // for Gone, as last seen
    WatchedDevice was; // for Changed: the device before
};

// The devices of one scan, one per MAC address.
struct DistinctDevices
{
    QList<WatchedDevice> devices; // in the scan's order, each MAC address's first answer
    struct Repeat
    {
        qsizetype first; // the index in devices of the answer that stands for the device
        WatchedDevice again;
    };
    QList<Repeat> repeated; // the later answers that gave a MAC address again
};

// The scan's devices with every MAC address once; the first answer stands for the device.
DistinctDevices DistinctByMac(const QList<WatchedDevice> &answers);

// The names of the fields in which two readings of one device differ (ComparedFields, in its
// order). Fields that name the answer rather than the device (its row, the time it came, the
// adapter) are left out, and so are fields that only one of them has and the fields of other
// names of a list read, so that a list written by another version compares by what both hold.
QStringList ChangedFields(const WatchedDevice &before, const WatchedDevice &after);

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
    void know(const QList<WatchedDevice> &devices);

    // The events of one scan's devices (each MAC address once, see DistinctByMac): those that
    // appeared or changed in the scan's order, then those now gone in the order they were
    // first known. Its cost grows with the scan's devices, not with the devices known.
    QList<WatchEvent> compare(const QList<WatchedDevice> &devices);

    qsizetype knownCount() const { return m_known.size(); }
    bool knows(const WatchedDevice &device) const { return m_known.contains(device.key()); }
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
        WatchedDevice device;
        Ranks::iterator rank;
    };

    // Takes `key` as seen now, as `device`: known from now on if it was not.
    void see(const QString &key, const WatchedDevice &device);
    void forgetBeyondBound();

    const int m_goneAfter;
    const qsizetype m_maxKnown;
    QHash<QString, Known> m_known; // by key(): a scan of 32,767 devices looks each up once
    Ranks m_ranks; // every key of m_known, unseen longest first
    qint64 m_scans = 0;
    qint64 m_nextFirstKnown = 0;
    qint64 m_forgotten = 0;
};
