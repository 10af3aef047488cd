#pragma once

#include <QString>

class QAbstractItemModel;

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

// Looks at the cells in reading order, a row at a time from left to right (backward: the other
// way), from the cell after (row, column), or from that cell itself with `includeStart`, round
// past the end to the cell itself; the first whose shown text holds `needle`, ignoring case.
FoundCell FindCell(const QAbstractItemModel &model, int row, int column, const QString &needle,
                   SearchDirection direction, bool includeStart);
