/*
 * Turns one event and its time into a finished line of bytes, as JSON for programs or as columns
 * for a terminal. Both take the event's word from kindName(); only the columns pass the device's
 * values through shown().
 */
#include "cli/watchevents.h"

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

// A text on one line, safe for a terminal.
QString shown(const QString &text)
{
    // SingleLine() has to come first: TerminalSafe() writes line breaks out as escapes, and would
    // leave it none to find.
    return TerminalSafe(SingleLine(text));
}

// A compared field's value (ComparedFields), by its name.
QString shown(const WatchedDevice &device, const QString &name)
{
    for (const WatchedText &field : ComparedFields) {
        if (field.name == name)
            return shown(device.*field.value);
    }
    return {};
}

} // namespace

QString Rfc3339(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    // The sign is taken off before dividing and written separately: an offset of -12600 s is 210
    // minutes, which gives "-03:30".
    const int minutes = qAbs(offset) / 60;
    return time.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s) + (offset < 0 ? u'-' : u'+')
        + u"%1:%2"_s.arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

QByteArray EventJsonLine(const WatchEvent &event, const QDateTime &time)
{
    // A list of pairs, because a QJsonObject sorts its keys and would lose this order, with the
    // event and time first.
    QList<std::pair<QString, QJsonValue>> fields {
        {u"event"_s, kindName(event.kind)},
        {u"time"_s, Rfc3339(time)},
    };
    fields += FieldsInColumnOrder(JsonFields(event.device));
    if (event.kind == WatchEvent::Changed)
        fields.append({u"was"_s, JsonFields(event.was)});
    return JsonObjectOf(fields) + '\n';
}

QByteArray ReadableEventLine(const WatchEvent &event, const QDateTime &time,
                             const OutputCharset &charset)
{
    QStringList parts {
        time.toString(u"yyyy-MM-dd HH:mm:ss"_s), kindName(event.kind).leftJustified(8),
        shown(event.device.ipAddress).leftJustified(15), shown(event.device.macAddress)};
    if (event.kind == WatchEvent::Changed) {
        QStringList changes;
        for (const QString &name : ChangedFields(event.was, event.device))
            changes.append(
                u"%1: %2 -> %3"_s.arg(name, shown(event.was, name), shown(event.device, name)));
        parts.append(changes.join(u", "_s));
    } else {
        parts.append(shown(event.device.swVersion));
        parts.append(shown(event.device.description));
    }
    QString line = parts.join(u"  "_s);
    // Empty last parts leave their separators behind: without version and description the line
    // would end in four blanks.
    while (line.endsWith(u' '))
        line.chop(1);
    return charset.encoded(line + u'\n');
}
