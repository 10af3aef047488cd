#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>

// The six cells of a table row, their texts back to back in one block: one allocation a row,
// so that emptying thousands of rows at a rescan stays quick. Where every character of the row
// is Latin-1, as in most answers, the block holds one byte a character, otherwise UTF-16. A
// value longer than MaxLength is kept as its first MaxLength characters; the cell reads them
// followed by an ellipsis.
class RowCells
{
public:
    // The table's six columns; DeviceTable::ColumnCount is this one.
    static constexpr int ColumnCount = 6;
    static constexpr int MaxLength = 1024;

    // Takes the row's six values, in column order.
    void assign(const std::array<QString, ColumnCount> &values);

    // The cell's text as the table holds it, an ellipsis after a cut value.
    QString text(int column) const;
    bool isEmpty(int column) const { return length(column) == 0; }
    bool isCut(int column) const { return m_valueLengths[column] > 0; }
    // The length of the value the cell was given, cut or not.
    qsizetype valueLength(int column) const;

private:
    qsizetype start(int column) const { return column == 0 ? 0 : m_ends[column - 1]; }
    qsizetype length(int column) const { return m_ends[column] - start(column); }

    QByteArray m_block;
    bool m_wide = false; // the block holds UTF-16
    std::array<qint32, ColumnCount> m_ends {}; // where each cell's kept text ends, in characters
    std::array<qint32, ColumnCount> m_valueLengths {}; // the length of a cut value, or 0
};
