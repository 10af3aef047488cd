#include "cli/devicewatch.h"

#include "cli/devicefields.h"

using namespace Qt::StringLiterals;

namespace {

// Fields of the answer rather than the device: they may differ at every answer, whatever the
// device does (a host on two networks may hear one device through either adapter).
bool isAnswerField(const QString &name)
{
    return name == DeviceField::Row || name == DeviceField::ReceivedMs
        || name == DeviceField::Adapter;
}

} // namespace

QString DeviceKey(const QJsonObject &device)
{
    return device.value(DeviceField::MacAddress).toString().trimmed().toUpper();
}

DistinctDevices DistinctByMac(const QList<QJsonObject> &answers)
{
    DistinctDevices distinct;
    QHash<QString, qsizetype> seen;
    for (const QJsonObject &answer : answers) {
        const QString key = DeviceKey(answer);
        if (const auto first = seen.constFind(key); first != seen.constEnd()) {
            distinct.repeated.append({*first, answer});
            continue;
        }
        seen.insert(key, distinct.devices.size());
        distinct.devices.append(answer);
    }
    return distinct;
}

QStringList ChangedFields(const QJsonObject &before, const QJsonObject &after)
{
    QStringList changed;
    for (auto field = after.begin(); field != after.end(); ++field) {
        if (isAnswerField(field.key()) || !before.contains(field.key()))
            continue;
        // The device is known by its MAC address, however its letters are written.
        const bool same = field.key() == DeviceField::MacAddress
            ? DeviceKey(before) == DeviceKey(after)
            : before.value(field.key()) == field.value();
        if (!same)
            changed.append(field.key());
    }
    return changed;
}

DeviceWatch::DeviceWatch(int goneAfter, qsizetype maxKnown)
    : m_goneAfter(qMax(1, goneAfter))
    , m_maxKnown(qMax<qsizetype>(1, maxKnown))
{ }

void DeviceWatch::know(const QList<QJsonObject> &devices)
{
    for (const QJsonObject &device : DistinctByMac(devices).devices)
        see(DeviceKey(device), device);
    forgetBeyondBound();
}

QList<WatchEvent> DeviceWatch::compare(const QList<QJsonObject> &devices)
{
    ++m_scans;
    QList<WatchEvent> events;
    for (const QJsonObject &device : devices) {
        const QString key = DeviceKey(device);
        const auto known = m_known.constFind(key);
        if (known == m_known.constEnd())
            events.append({WatchEvent::Appeared, device, {}});
        else if (!ChangedFields(known->fields, device).isEmpty())
            events.append({WatchEvent::Changed, device, known->fields});
        see(key, device);
    }

    // Every device seen now ranks last: those gone are the first ones, all last seen in one
    // scan, so in the order they were first known.
    const qint64 goneIfSeenBy = m_scans - m_goneAfter;
    while (!m_ranks.empty() && m_ranks.begin()->first.lastSeen <= goneIfSeenBy) {
        const auto first = m_ranks.begin();
        events.append({WatchEvent::Gone, m_known.take(first->second).fields, {}});
        m_ranks.erase(first);
    }
    // After the gone ones have made room.
    forgetBeyondBound();
    return events;
}

void DeviceWatch::see(const QString &key, const QJsonObject &fields)
{
    auto known = m_known.find(key);
    Rank rank {m_scans, m_nextFirstKnown};
    if (known == m_known.end()) {
        ++m_nextFirstKnown;
        known = m_known.insert(key, {fields, {}});
    } else {
        rank.firstKnown = known->rank->first.firstKnown;
        known->fields = fields;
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
