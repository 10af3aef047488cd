#include "cli/watchevents.h"

#include "cli/devicefields.h"
#include "cli/deviceoutput.h"
#include "cli/terminaltext.h"
#include "table/celltext.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

QString kindName(WatchEvent::Kind kind)
{
    switch (kind) {
    case WatchEvent::Appeared:
        return u"appeared"_s;
    case WatchEvent::Changed:
        return u"changed"_s;
    case WatchEvent::Gone:
        break;
    }
    return u"gone"_s;
}

// A field's value on one line, safe for a terminal.
QString shown(const QJsonObject &fields, QStringView name)
{
    const QJsonValue value = fields.value(name);
    const QString text = value.isString() ? value.toString() : value.toVariant().toString();
    return TerminalSafe(SingleLine(text));
}

} // namespace

QString Rfc3339(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return time.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s) + (offset < 0 ? u'-' : u'+')
        + u"%1:%2"_s.arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

QByteArray EventJsonLine(const WatchEvent &event, const QDateTime &time)
{
    QList<std::pair<QString, QJsonValue>> fields {
        {u"event"_s, kindName(event.kind)},
        {u"time"_s, Rfc3339(time)},
    };
    fields += FieldsInColumnOrder(event.device);
    if (event.kind == WatchEvent::Changed)
        fields.append({u"was"_s, event.was});
    return JsonObjectOf(fields) + '\n';
}

QByteArray ReadableEventLine(const WatchEvent &event, const QDateTime &time,
                             const OutputCharset &charset)
{
    QStringList parts {time.toString(u"yyyy-MM-dd HH:mm:ss"_s),
                       kindName(event.kind).leftJustified(8),
                       shown(event.device, DeviceField::IpAddress).leftJustified(15),
                       shown(event.device, DeviceField::MacAddress)};
    if (event.kind == WatchEvent::Changed) {
        QStringList changes;
        for (const QString &name : ChangedFields(event.was, event.device))
            changes.append(
                u"%1: %2 -> %3"_s.arg(name, shown(event.was, name), shown(event.device, name)));
        parts.append(changes.join(u", "_s));
    } else {
        parts.append(shown(event.device, DeviceField::SwVersion));
        parts.append(shown(event.device, DeviceField::Description));
    }
    QString line = parts.join(u"  "_s);
    while (line.endsWith(u' '))
        line.chop(1);
    return charset.encoded(line + u'\n');
}
