#pragma once

#include "window/cellsortkey.h"

#include <QAbstractProxyModel>
#include <QCollator>
#include <QList>

#include <optional>
#include <vector>

class DeviceTable;

// The device table's rows in the order the grid shows them: as they came, or sorted by one
// column. The table itself, its rows and their numbers stay as they are. IP addresses sort by
// their numbers, versions by their numeric parts, serial numbers of digits by their value, and
// any other text by the locale's collation; rows that hold no device come last either way, and
// rows that compare equal keep the order in which they came. A row filled while the rows are
// sorted moves to its place at once.
class DeviceSortModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit DeviceSortModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;
    const DeviceTable *deviceTable() const;

    // The column sorted by, or -1 for the order of arrival.
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    // The row number column, or -1, gives the order of arrival.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The table's data row (from 0) that a row of the grid shows.
    int sourceRow(int row) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    // A sorted column's header says so to a screen reader, in its description.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // What a row sorts by in the sorted column, worked out once a filling.
    struct RowKey
    {
        bool filled = false;
        std::optional<CellSortKey> cell; // for a filled row
    };

    bool sorted() const { return m_sortColumn >= 0; }
    const RowKey &keyOf(int sourceRow) const;
    // Whether source row `first` comes before source row `second` in the order shown.
    bool comesBefore(int first, int second) const;
    void sortRows();
    void renumber(int from, int to);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                           const QList<int> &roles);
    void moveToItsPlace(int sourceRow);
    void sourceRowsAboutToBeInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);

    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QCollator m_collator;
    // While sorted: the source row of each row shown, and the reverse. Empty in the order of
    // arrival, where a row is its source row.
    QList<int> m_shownRows;
    QList<int> m_positions;
    mutable std::vector<std::optional<RowKey>> m_keys; // by source row, as far as worked out
    bool m_insertingAtEnd = true;
};
