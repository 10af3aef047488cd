#include "cli/devicewatch.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// Fields of the answer rather than the device: they may differ at every answer, whatever the
// device does (a host on two networks may hear one device through either adapter).
bool isAnswerField(const QString &name)
{
    return name == u"row" || name == u"received_ms" || name == u"adapter";
}

} // namespace

QString DeviceKey(const QJsonObject &device)
{
    return device.value(u"mac_address").toString().trimmed().toUpper();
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
        const bool same = field.key() == u"mac_address"
            ? DeviceKey(before) == DeviceKey(after)
            : before.value(field.key()) == field.value();
        if (!same)
            changed.append(field.key());
    }
    return changed;
}

DeviceWatch::DeviceWatch(int goneAfter)
    : m_goneAfter(qMax(1, goneAfter))
{ }

void DeviceWatch::know(const QList<QJsonObject> &devices)
{
    for (const QJsonObject &device : DistinctByMac(devices).devices) {
        const QString key = DeviceKey(device);
        if (!m_known.contains(key))
            m_order.append(key);
        m_known.insert(key, {device, 0});
    }
}

QList<WatchEvent> DeviceWatch::compare(const QList<QJsonObject> &devices)
{
    QList<WatchEvent> events;
    QSet<QString> present;
    for (const QJsonObject &device : devices) {
        const QString key = DeviceKey(device);
        present.insert(key);
        const auto known = m_known.find(key);
        if (known == m_known.end()) {
            m_known.insert(key, {device, 0});
            m_order.append(key);
            events.append({WatchEvent::Appeared, device, {}});
            continue;
        }
        known->missed = 0;
        if (!ChangedFields(known->fields, device).isEmpty())
            events.append({WatchEvent::Changed, device, known->fields});
        known->fields = device;
    }
    QStringList kept;
    for (const QString &key : std::as_const(m_order)) {
        Known &known = m_known[key];
        if (!present.contains(key) && ++known.missed >= m_goneAfter) {
            events.append({WatchEvent::Gone, known.fields, {}});
            m_known.remove(key);
        } else {
            kept.append(key);
        }
    }
    m_order = kept;
    return events;
}
