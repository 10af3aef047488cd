#pragma once

#include <QString>

#include <functional>

// Finding a text among the cells of a table model, as they show it.

enum class SearchDirection { Forward, Backward };

struct FoundCell
{
    int row = -1; // -1: no cell holds the text
    int column = -1;
    // The search went past the last cell (or, backward, the first) and on from the other end.
    bool wrapped = false;

    bool found() const { return row >= 0; }
};

// The text a cell shows, by row and column.
using ShownText = std::function<QString(int row, int column)>;

// Looks at the cells of a table of `rows` by `columns` in reading order, a row at a time from
// left to right (backward: the other way), from the cell after (row, column), or from that
// cell itself with `includeStart`, round past the end to the cell itself; the first whose
// shown text holds `needle`, ignoring case. A row of -1 starts at the first (backward: the
// last) cell.
FoundCell FindCell(int rows, int columns, const ShownText &shownText, int row, int column,
                   const QString &needle, SearchDirection direction, bool includeStart);
