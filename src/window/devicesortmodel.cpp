/*
 * Shows a source model's rows in the order of one column, or as they came. While sorted, two lists
 * hold the order: m_shownRows gives the source row at each shown row, m_positions the reverse, and
 * they must change together. Sort keys are worked out when first compared and kept by source row
 * in m_keys. Choosing a column or a reset of the source sorts the whole list; a changed row, or a
 * filled one just appended, is moved to its place by binary search, so that views keep their
 * persistent indexes.
 */
#include "window/devicesortmodel.h"

#include "table/devicetable.h"
#include "window/cellsortkey.h"

#include <algorithm>
#include <numeric>

DeviceSortModel::DeviceSortModel(QObject *parent)
    : QAbstractProxyModel(parent)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

void DeviceSortModel::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    m_keys.clear();
    m_shownRows.clear();
    m_positions.clear();
    m_sortColumn = -1;
    if (source) {
        connect(source, &QAbstractItemModel::dataChanged, this,
                &DeviceSortModel::sourceDataChanged);
        connect(source, &QAbstractItemModel::headerDataChanged, this,
                &DeviceSortModel::headerDataChanged);
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                &DeviceSortModel::sourceRowsAboutToBeInserted);
        connect(source, &QAbstractItemModel::rowsInserted, this,
                &DeviceSortModel::sourceRowsInserted);
        // The table takes rows away, and changes its columns, only in a reset; anything else
        // of the kind is handled as one.
        const auto beginReset = [this] { beginResetModel(); };
        const auto endReset = [this] {
            // The kept keys belong to the rows before the reset. The new order must stand before
            // endResetModel, when views read the rows again.
            m_keys.clear();
            if (sorted())
                sortRows();
            endResetModel();
        };
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, beginReset);
        connect(source, &QAbstractItemModel::modelReset, this, endReset);
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, beginReset);
        connect(source, &QAbstractItemModel::rowsRemoved, this, endReset);
        connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this, beginReset);
        connect(source, &QAbstractItemModel::rowsMoved, this, endReset);
        connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this, beginReset);
        connect(source, &QAbstractItemModel::columnsInserted, this, endReset);
        connect(source, &QAbstractItemModel::columnsAboutToBeRemoved, this, beginReset);
        connect(source, &QAbstractItemModel::columnsRemoved, this, endReset);
        connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, beginReset);
        connect(source, &QAbstractItemModel::layoutChanged, this, endReset);
    }
    endResetModel();
}

const DeviceTable *DeviceSortModel::deviceTable() const
{
    return qobject_cast<const DeviceTable *>(sourceModel());
}

void DeviceSortModel::sort(int column, Qt::SortOrder order)
{
    // -1 stands for the order of arrival, in which shown and source rows are the same and both
    // lists stay empty.
    if (column <= DeviceTable::Number || column >= columnCount())
        column = -1;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, such as a view's selection, go by shown row. They are turned into source
    // indexes while the old lists still stand and mapped back through the new ones: if source row
    // 5 moves from shown row 2 to 7, its index goes with it.
    const QModelIndexList before = persistentIndexList();
    QList<QModelIndex> sources;
    sources.reserve(before.size());
    for (const QModelIndex &index : before)
        sources.append(mapToSource(index));

    m_sortColumn = column;
    m_sortOrder = order;
    m_keys.clear();
    m_shownRows.clear();
    m_positions.clear();
    if (sorted())
        sortRows();

    QModelIndexList after;
    after.reserve(sources.size());
    for (const QModelIndex &source : std::as_const(sources))
        after.append(mapFromSource(source));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int DeviceSortModel::sourceRow(int row) const
{
    return sorted() ? m_shownRows.value(row, -1) : row;
}

QModelIndex DeviceSortModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex DeviceSortModel::parent(const QModelIndex &) const
{
    return {};
}

int DeviceSortModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->rowCount();
}

int DeviceSortModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

QModelIndex DeviceSortModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return {};
    return sourceModel()->index(sourceRow(proxyIndex.row()), proxyIndex.column());
}

QModelIndex DeviceSortModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    const int row = sorted() ? m_positions.value(sourceIndex.row(), -1) : sourceIndex.row();
    return index(row, sourceIndex.column());
}

QVariant DeviceSortModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::AccessibleDescriptionRole) {
        if (section == m_sortColumn)
            return m_sortOrder == Qt::AscendingOrder ? tr("Sorted in ascending order")
                                                     : tr("Sorted in descending order");
        if (section == DeviceTable::Number && !sorted())
            return tr("The rows in the order they came");
        return {};
    }
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole) {
        if (section == DeviceTable::Number)
            return tr("Click to show the rows in the order they came");
        return tr("Click to sort by this column, again to reverse the order (Ctrl+Alt+S on the "
                  "current cell's column)");
    }
    return sourceModel() ? sourceModel()->headerData(section, orientation, role) : QVariant();
}

const DeviceSortModel::RowKey &DeviceSortModel::keyOf(int sourceRow) const
{
    // Grown to the full row count at once, so that the second call in comesBefore does not resize
    // the list under the reference from the first.
    if (m_keys.size() < size_t(rowCount()))
        m_keys.resize(size_t(rowCount()));
    std::optional<RowKey> &key = m_keys[size_t(sourceRow)];
    if (key)
        return *key;
    key.emplace();
    const DeviceTable *table = deviceTable();
    // The table counts its data rows from 1. With a source that is no DeviceTable, every row
    // counts as filled.
    key->filled = !table || table->isFilled(sourceRow + 1);
    // By what the cell shows.
    if (key->filled)
        key->cell = MakeCellSortKey(m_sortColumn,
                                    sourceModel()->index(sourceRow, m_sortColumn).data().toString(),
                                    m_collator);
    return *key;
}

bool DeviceSortModel::comesBefore(int first, int second) const
{
    const RowKey &a = keyOf(first);
    const RowKey &b = keyOf(second);
    if (a.filled != b.filled)
        return a.filled;
    // Here both rows are filled or both free, so cell is read only where keyOf has set it. The
    // check above comes before the reversal, which keeps free rows last in descending order too.
    int order = a.filled ? CompareCellSortKeys(m_sortColumn, *a.cell, *b.cell) : 0;
    if (m_sortOrder == Qt::DescendingOrder)
        order = -order;
    // Equal rows go by source row in either direction: of rows 4 and 9 with equal keys, 4 comes
    // first. No two rows tie, so each has exactly one place for the binary search to find.
    return order != 0 ? order < 0 : first < second;
}

void DeviceSortModel::sortRows()
{
    const int rows = rowCount();
    m_keys.assign(size_t(rows), std::nullopt);
    m_shownRows.resize(rows);
    std::iota(m_shownRows.begin(), m_shownRows.end(), 0);
    std::stable_sort(m_shownRows.begin(), m_shownRows.end(),
                     [this](int first, int second) { return comesBefore(first, second); });
    m_positions.resize(rows);
    renumber(0, rows - 1);
}

void DeviceSortModel::renumber(int from, int to)
{
    // Makes m_positions the inverse of m_shownRows: shown rows {2, 0, 1} give positions {1, 2, 0}.
    for (int row = from; row <= to; ++row)
        m_positions[m_shownRows[row]] = row;
}

void DeviceSortModel::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                        const QList<int> &roles)
{
    if (!sorted()) {
        emit dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
        return;
    }
    // One row at a time: those later in the range keep their cached keys until their turn, so the
    // others are still in order while a row is placed.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
        moveToItsPlace(row);
}

void DeviceSortModel::moveToItsPlace(int sourceRow)
{
    if (size_t(sourceRow) < m_keys.size())
        m_keys[size_t(sourceRow)].reset();
    const int from = m_positions[sourceRow];
    // Where the row belongs among the others: they stay in order.
    int low = 0;
    // The search runs over the list as if the row were taken out, so places at or after `from` are
    // read one further on: with from 1, place 1 among the others is m_shownRows[2].
    int high = int(m_shownRows.size()) - 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const int other = m_shownRows[middle < from ? middle : middle + 1];
        if (comesBefore(other, sourceRow))
            low = middle + 1;
        else
            high = middle;
    }
    const int to = low;
    if (to != from) {
        // The target is the row to insert before, counted with the moved row still in the list: a
        // move from 1 to 3 is announced as 4.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        m_shownRows.remove(from);
        m_shownRows.insert(to, sourceRow);
        renumber(std::min(from, to), std::max(from, to));
        endMoveRows();
    }
    emit dataChanged(index(to, 0), index(to, columnCount() - 1));
}

void DeviceSortModel::sourceRowsAboutToBeInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    // The table appends its rows, free ones: while sorted they go last, where free rows are.
    m_insertingAtEnd = !sorted() || first == rowCount();
    if (m_insertingAtEnd)
        beginInsertRows({}, first, last);
    else
        beginResetModel();
}

void DeviceSortModel::sourceRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    if (!m_insertingAtEnd) {
        m_keys.clear();
        sortRows();
        endResetModel();
        return;
    }
    if (sorted()) {
        // Both lists hold `first` entries here, so a new row's shown row equals its source row.
        for (int row = first; row <= last; ++row) {
            m_shownRows.append(row);
            m_positions.append(row);
        }
        m_keys.resize(size_t(rowCount()));
    }
    endInsertRows();
    // Only after endInsertRows, since a move announces its own beginning and end, which must not
    // fall inside the insertion.
    if (sorted()) {
        for (int row = first; row <= last; ++row) {
            if (keyOf(row).filled)
                moveToItsPlace(row);
        }
    }
}
