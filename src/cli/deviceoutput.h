#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <utility>

class DeviceTable;

// The filled rows of a device table, 1 to `rows`, in the forms vantrel-scan prints, in UTF-8.
// Every form takes the cells as the table holds them, so that a value is cut only where the
// table cuts it, with the same mark.

// For people: the header texts over aligned columns two blanks apart, each cell on one line
// as the grid shows it, with the control characters escaped (TerminalSafe). Nothing for no
// rows.
QByteArray AlignedTable(const DeviceTable &table, int rows);

// One line of a filled row for programs: its six cells as the window's Copy gives them,
// separated by tabs, with the control characters escaped, ended by a line feed.
QByteArray TabSeparatedLine(const DeviceTable &table, int row);

// A filled row as one JSON object on one line, a named field a column: "row" the row's number,
// the others the cells' values without the line breaks that framed them in the answer. Every
// control character is escaped, as JSON has it.
QByteArray JsonObject(const DeviceTable &table, int row);

// The filled rows as a JSON array, an object a line.
QByteArray JsonArray(const DeviceTable &table, int rows);

// A device as one JSON object, read back from JsonObject: what a watch compares and reports.
QJsonObject DeviceFields(const DeviceTable &table, int row);

// A JSON object's fields in the order JsonObject writes them: the columns' first, then any
// others by name.
QList<std::pair<QString, QJsonValue>> FieldsInColumnOrder(const QJsonObject &object);

// Named values as one JSON object on one line, in the given order, each written as JsonObject
// writes its fields (an object among them with its fields in column order).
QByteArray JsonObjectOf(const QList<std::pair<QString, QJsonValue>> &fields);
