#pragma once

#include "cli/watcheddevice.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class DeviceTable;
class OutputCharset;

// The filled rows of a device table, 1 to `rows`, in the forms vantrel-scan prints. Every form
// takes the cells as the table holds them, so that a value is cut only where the table cuts it,
// with the same mark.

// What the endpoint knew of the answer that placed a row, beyond the table's cells.
struct RowArrival
{
    QString adapter; // the network adapter it came in through; empty: not known
    std::optional<qint64> receivedMs; // from the request to the answer
};

// For people: the header texts over aligned columns two blanks apart, each cell on one line
// as the grid shows it, every hidden character and backslash escaped (TerminalSafe), in the
// encoding `charset`. Nothing for no rows.
QByteArray AlignedTable(const DeviceTable &table, int rows, const OutputCharset &charset);

// A filled row as one JSON object on one line, in UTF-8, a named field a column: "row" the
// row's number, the others the cells' values without the line breaks that framed them in the
// answer, then "adapter" and "received_ms" (null where not known). Every control character is
// escaped, as JSON has it.
QByteArray JsonObject(const DeviceTable &table, int row, const RowArrival &arrival);

// The filled rows as a JSON array, an object a line; `arrivals` holds row 1's first.
QByteArray JsonArray(const DeviceTable &table, int rows, const QList<RowArrival> &arrivals);

// A row's device as JsonObject writes its fields, as values: what a watch compares and reports.
WatchedDevice DeviceFields(const DeviceTable &table, int row, const RowArrival &arrival);

// The fields a device holds as JSON values, to be written (FieldsInColumnOrder, JsonObjectOf):
// those of a list read, other names' too, as they were read.
QJsonObject JsonFields(const WatchedDevice &device);

// A JSON object's fields in the order JsonObject writes them: the columns' first, then any
// others by name.
QList<std::pair<QString, QJsonValue>> FieldsInColumnOrder(const QJsonObject &object);

// Named values as one JSON object on one line, in the given order, each written as JsonObject
// writes its fields (an object among them with its fields in column order).
QByteArray JsonObjectOf(const QList<std::pair<QString, QJsonValue>> &fields);
