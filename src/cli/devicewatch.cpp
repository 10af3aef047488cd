/*
 * Turns each scan into events by comparing it with the devices remembered from earlier scans. That
 * memory is held twice, in step: m_known finds a device by its key, m_ranks orders the keys by
 * last sighting, and each m_known entry keeps the iterator of its own rank. A key added to or
 * taken from one must be added to or taken from the other, or a stored iterator dangles.
 */
#include "cli/devicewatch.h"

DistinctDevices DistinctByMac(const QList<WatchedDevice> &answers)
{
    DistinctDevices distinct;
    QHash<QString, qsizetype> seen;
    for (const WatchedDevice &answer : answers) {
        const QString key = answer.key();
        // Answers with the keys A, B, A give the devices A, B and one repeat whose first is 0; the
        // index holds because devices is only appended to.
        if (const auto first = seen.constFind(key); first != seen.constEnd()) {
            distinct.repeated.append({*first, answer});
            continue;
        }
        seen.insert(key, distinct.devices.size());
        distinct.devices.append(answer);
    }
    return distinct;
}

QStringList ChangedFields(const WatchedDevice &before, const WatchedDevice &after)
{
    QStringList changed;
    for (const WatchedText &field : ComparedFields) {
        if (!before.holds(field.field) || !after.holds(field.field))
            continue;
        // The device is known by its MAC address, however its letters are written.
        const bool same = field.field == WatchedDevice::MacAddress
            ? before.key() == after.key()
            : before.*field.value == after.*field.value;
        if (!same)
            changed.append(field.name.toString());
    }
    return changed;
}

DeviceWatch::DeviceWatch(int goneAfter, qsizetype maxKnown)
    : m_goneAfter(qMax(1, goneAfter))
    , m_maxKnown(qMax<qsizetype>(1, maxKnown))
{ }

void DeviceWatch::know(const QList<WatchedDevice> &devices)
{
    // Before the first compare() m_scans is 0, so with goneAfter 3 a listed device that never
    // answers is gone in scan 3.
    for (const WatchedDevice &device : DistinctByMac(devices).devices)
        see(device.key(), device);
    forgetBeyondBound();
}

QList<WatchEvent> DeviceWatch::compare(const QList<WatchedDevice> &devices)
{
    ++m_scans;
    QList<WatchEvent> events;
    for (const WatchedDevice &device : devices) {
        const QString key = device.key();
        const auto known = m_known.constFind(key);
        if (known == m_known.constEnd())
            events.append({WatchEvent::Appeared, device, {}});
        else if (!ChangedFields(known->device, device).isEmpty())
            events.append({WatchEvent::Changed, device, known->device});
        // Only after the comparison, since this overwrites the reading that a Changed event
        // reports as before.
        see(key, device);
    }

    // Every device seen now ranks last: those gone are the first ones, all last seen in one
    // scan, so in the order they were first known.
    const qint64 goneIfSeenBy = m_scans - m_goneAfter;
    // With goneAfter 3, scan 5 gives 2: a device last seen in scan 2 has missed scans 3, 4 and 5.
    while (!m_ranks.empty() && m_ranks.begin()->first.lastSeen <= goneIfSeenBy) {
        const auto first = m_ranks.begin();
        events.append({WatchEvent::Gone, m_known.take(first->second).device, {}});
        m_ranks.erase(first);
    }
    // After the gone ones have made room.
    forgetBeyondBound();
    return events;
}

void DeviceWatch::see(const QString &key, const WatchedDevice &device)
{
    auto known = m_known.find(key);
    Rank rank {m_scans, m_nextFirstKnown};
    if (known == m_known.end()) {
        ++m_nextFirstKnown;
        known = m_known.insert(key, {device, {}});
    } else {
        // A map's key cannot be altered in place, so the rank is replaced, keeping the place in
        // which the device was first known.
        rank.firstKnown = known->rank->first.firstKnown;
        known->device = device;
        m_ranks.erase(known->rank);
    }
    known->rank = m_ranks.emplace_hint(m_ranks.end(), rank, key);
}

void DeviceWatch::forgetBeyondBound()
{
    while (m_known.size() > m_maxKnown) {
        const auto first = m_ranks.begin();
        m_known.remove(first->second);
        m_ranks.erase(first);
        ++m_forgotten;
    }
}
