#include "cli/deviceoutput.h"

#include "cli/devicefields.h"
#include "cli/outputcharset.h"
#include "cli/terminaltext.h"
#include "table/celltext.h"
#include "table/devicetable.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The names of the columns' fields in JSON, in column order.
constexpr std::array<QStringView, DeviceTable::ColumnCount> FieldNames {
    DeviceField::Row,        DeviceField::IpAddress, DeviceField::SerialNumber,
    DeviceField::MacAddress, DeviceField::SwVersion, DeviceField::Description,
};

// A JSON string. Beyond what JSON requires (the quote, the backslash and C0), every other
// hidden character (DEL, C1, bidi and zero-width characters, the byte order mark, the line and
// paragraph separators, which JavaScript reads as line ends) is escaped too, so that the text
// is safe on a terminal and reads as it is; a parser gets the same value. So is a surrogate
// without its other half, which only a list read back can hold and UTF-8 cannot carry.
QString jsonString(QStringView text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(u'"');
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text[at];
        const bool unpaired = c.isHighSurrogate()
            ? at + 1 == text.size() || !text[at + 1].isLowSurrogate()
            : c.isLowSurrogate() && (at == 0 || !text[at - 1].isHighSurrogate());
        switch (c.unicode()) {
        case u'"':
            quoted.append(u"\\\""_s);
            break;
        case u'\\':
            quoted.append(u"\\\\"_s);
            break;
        case u'\n':
            quoted.append(u"\\n"_s);
            break;
        case u'\r':
            quoted.append(u"\\r"_s);
            break;
        case u'\t':
            quoted.append(u"\\t"_s);
            break;
        default:
            if (IsHiddenCharacter(c.unicode()) || unpaired)
                quoted.append(u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0'));
            else
                quoted.append(c);
        }
    }
    quoted.append(u'"');
    return quoted;
}

// Declared ahead because jsonObjectText and jsonValue call each other for nested objects.
QString jsonValue(const QJsonValue &value);

QString jsonObjectText(const QList<std::pair<QString, QJsonValue>> &fields)
{
    QString text = u"{"_s;
    for (const auto &[name, value] : fields) {
        // More than the opening brace means a field is already there, so a comma is due; no fields
        // at all gives {}.
        if (text.size() > 1)
            text += u", "_s;
        text += jsonString(name) + u": "_s + jsonValue(value);
    }
    return text + u'}';
}

QString jsonValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return jsonString(value.toString());
    case QJsonValue::Object:
        return jsonObjectText(FieldsInColumnOrder(value.toObject()));
    case QJsonValue::Array: {
        QStringList items;
        for (const QJsonValue item : value.toArray())
            items.append(jsonValue(item));
        return u'[' + items.join(u", "_s) + u']';
    }
    case QJsonValue::Double: {
        // A whole number within an integer's range as that integer; any other in a form that
        // reads back as the same double (a list read back may hold any number).
        const double number = value.toDouble();
        if (std::abs(number) < 0x1p63 && number == std::trunc(number))
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return u"null"_s;
}

} // namespace

QByteArray AlignedTable(const DeviceTable &table, int rows, const OutputCharset &charset)
{
    if (rows < 1)
        return {};
    // Row 0 holds the header texts.
    QList<std::array<QString, DeviceTable::ColumnCount>> lines;
    std::array<int, DeviceTable::ColumnCount> widths {};
    for (int row = 0; row <= rows; ++row) {
        std::array<QString, DeviceTable::ColumnCount> cells;
        for (int column = 0; column < DeviceTable::ColumnCount; ++column) {
            const QString text = table.cellText(row, column);
            // Measured as the terminal will show it, escapes included.
            cells[column]
                = charset.heldText(TerminalSafe(row == 0 ? text.trimmed() : SingleLine(text)));
            widths[column] = qMax(widths[column], TerminalWidth(cells[column]));
        }
        lines.append(cells);
    }

    QString text;
    for (const auto &cells : std::as_const(lines)) {
        QString line;
        for (int column = 0; column < DeviceTable::ColumnCount; ++column) {
            if (column > 0)
                line += u"  "_s;
            line += cells[column];
            // The last column gets no padding, so a long description does not stretch the other
            // lines with blanks.
            if (column + 1 < DeviceTable::ColumnCount)
                line += QString(widths[column] - TerminalWidth(cells[column]), u' ');
        }
        // Without a description, the line ends with the padding of the column before: no
        // blanks at a line's end.
        if (cells.back().isEmpty()) {
            while (line.endsWith(u' '))
                line.chop(1);
        }
        text += line + u'\n';
    }
    // The cells have been through heldText already and its escapes are plain ASCII, so encoding
    // replaces nothing further and the measured widths still hold.
    return charset.encoded(text);
}

QByteArray JsonObject(const DeviceTable &table, int row, const RowArrival &arrival)
{
    QString object = u"{"_s;
    for (int column = 0; column < DeviceTable::ColumnCount; ++column) {
        if (column > 0)
            object += u", "_s;
        object += jsonString(FieldNames[column]) + u": "_s;
        const QString cell = table.cellText(row, column);
        object += column == DeviceTable::Number ? cell : jsonString(WithoutFramingBreaks(cell));
    }
    object += u", "_s + jsonString(DeviceField::Adapter) + u": "_s
        + (arrival.adapter.isEmpty() ? u"null"_s : jsonString(arrival.adapter));
    object += u", "_s + jsonString(DeviceField::ReceivedMs) + u": "_s
        + (arrival.receivedMs ? QString::number(*arrival.receivedMs) : u"null"_s);
    object += u'}';
    return object.toUtf8();
}

QByteArray JsonArray(const DeviceTable &table, int rows, const QList<RowArrival> &arrivals)
{
    if (rows < 1)
        return "[]\n";
    QByteArray text = "[\n";
    // Table rows count from 1 and arrivals from 0. Where arrivals is shorter than the table,
    // value() gives an empty RowArrival, and the row gets null for adapter and received_ms.
    for (int row = 1; row <= rows; ++row)
        text
            += "  " + JsonObject(table, row, arrivals.value(row - 1)) + (row < rows ? ",\n" : "\n");
    return text + "]\n";
}

WatchedDevice DeviceFields(const DeviceTable &table, int row, const RowArrival &arrival)
{
    const auto text
        = [&](int column) { return WithoutFramingBreaks(table.cellText(row, column)).toString(); };
    WatchedDevice device;
    device.row = table.cellText(row, DeviceTable::Number).toInt();
    device.ipAddress = text(DeviceTable::IpAddress);
    device.serialNumber = text(DeviceTable::SerialNumber);
    device.macAddress = text(DeviceTable::MacAddress);
    device.swVersion = text(DeviceTable::SwVersion);
    device.description = text(DeviceTable::Description);
    if (!arrival.adapter.isEmpty())
        device.adapter = arrival.adapter;
    device.receivedMs = arrival.receivedMs;
    return device;
}

QJsonObject JsonFields(const WatchedDevice &device)
{
    QJsonObject fields = device.others;
    const auto hold = [&](WatchedDevice::Field field, QStringView name, const QJsonValue &value) {
        if (device.holds(field))
            fields.insert(name, value);
    };
    hold(WatchedDevice::Row, DeviceField::Row, device.row);
    hold(WatchedDevice::IpAddress, DeviceField::IpAddress, device.ipAddress);
    hold(WatchedDevice::SerialNumber, DeviceField::SerialNumber, device.serialNumber);
    hold(WatchedDevice::MacAddress, DeviceField::MacAddress, device.macAddress);
    hold(WatchedDevice::SwVersion, DeviceField::SwVersion, device.swVersion);
    hold(WatchedDevice::Description, DeviceField::Description, device.description);
    hold(WatchedDevice::Adapter, DeviceField::Adapter,
         device.adapter ? QJsonValue(*device.adapter) : QJsonValue());
    hold(WatchedDevice::ReceivedMs, DeviceField::ReceivedMs,
         device.receivedMs ? QJsonValue(*device.receivedMs) : QJsonValue());
    return fields;
}

QList<std::pair<QString, QJsonValue>> FieldsInColumnOrder(const QJsonObject &object)
{
    QList<std::pair<QString, QJsonValue>> fields;
    // A column the object lacks is skipped rather than written as null, so a partial object stays
    // partial.
    for (const QStringView name : FieldNames) {
        if (object.contains(name))
            fields.append({name.toString(), object.value(name)});
    }
    // QJsonObject keeps its keys sorted.
    for (auto field = object.begin(); field != object.end(); ++field) {
        if (std::find(FieldNames.begin(), FieldNames.end(), field.key()) == FieldNames.end())
            fields.append({field.key(), field.value()});
    }
    return fields;
}

QByteArray JsonObjectOf(const QList<std::pair<QString, QJsonValue>> &fields)
{
    return jsonObjectText(fields).toUtf8();
}
