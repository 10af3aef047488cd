#include "table/devicetable.h"

#include "table/celltext.h"
#include "table/digitmask.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Every column is left-aligned: the header format asks for it with "<" in all but the last
// segment, and the last keeps the grid's default, which is left-aligned too.
constexpr Qt::Alignment CellAlignment = Qt::AlignLeft | Qt::AlignVCenter;

} // namespace

DeviceTable::DeviceTable(QObject *parent)
    : QAbstractTableModel(parent)
{
    // Room for every row the table can hold, so that it never grows by copying; the memory is
    // only used as rows come.
    m_rows.reserve(MaxDataRows);
}

void DeviceTable::SetHeader()
{
    const QStringList segments = QString::fromLatin1(HeaderFormat).split(u'|');
    Q_ASSERT(segments.size() == ColumnCount);
    for (int column = 0; column < ColumnCount; ++column) {
        QString text = segments.value(column);
        // "<" left-aligns its column, as every column is (CellAlignment); it is no header text.
        if (text.startsWith(u'<'))
            text.remove(0, 1);
        m_headerTexts[column] = text;
    }
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void DeviceTable::EmptyForRescan()
{
    // Each filled row at the top is taken away and an empty row appended in its place: the
    // same cells as doing it a row at a time, in one step.
    m_answersOverTable = 0;
    const int topRun = m_filledRun;
    if (topRun == 0)
        return;

    beginResetModel();
    m_rows.remove(0, topRun);
    m_rows.insert(m_rows.size(), topRun, RowCells {});
    // The row that followed the run was free, or there was none: row 1 is free now.
    m_filledRun = 0;
    endResetModel();
}

int DeviceTable::PlaceDevice(const DeviceRecord &record, const QString &senderAddress)
{
    if (record.macAddress.isEmpty())
        return 0;
    if (m_rows.isEmpty())
        appendEmptyRow();

    // The first free row is the one after the run of filled rows at the top.
    int freeRow = m_filledRun + 1;
    if (freeRow > m_rows.size()) {
        if (m_rows.size() >= MaxDataRows) {
            ++m_answersOverTable; // every row is taken: nothing is overwritten
            return 0;
        }
        appendEmptyRow();
    }

    const std::array<QString, ColumnCount> cells {
        QString::number(freeRow),
        FormatWithDigitMask(senderAddress, u"###,###,###,###"),
        FormatWithDigitMask(record.serialNumber, u"####-####-####"),
        FormatWithDigitMask(record.macAddress, u"##-##-##-##_##-##"),
        FormatWithDigitMask(record.swVersion, u"###.###.###.###.###"),
        record.description,
    };
    m_rows[freeRow - 1].assign(cells);
    extendFilledRun();

    const int modelRow = freeRow - 1;
    emit dataChanged(index(modelRow, 0), index(modelRow, ColumnCount - 1));
    return freeRow;
}

QString DeviceTable::CountCaption() const
{
    const int rows = rowCountWithHeader();
    if (rows == 1)
        return u"0 device found"_s;
    return u" %1 device found"_s.arg(rows - 1);
}

bool DeviceTable::isFilled(int row) const
{
    return row >= 1 && row <= m_rows.size() && !m_rows[row - 1].isEmpty(MacAddress);
}

QString DeviceTable::cellText(int row, int column) const
{
    if (column < 0 || column >= ColumnCount || row < 0 || row > m_rows.size())
        return {};
    if (row == 0)
        return m_headerTexts[column];
    return m_rows[row - 1].text(column);
}

QString DeviceTable::shownText(int row, int column) const
{
    // Nothing in a cell hides or reorders what it shows.
    return VisibleText(SingleLine(cellText(row, column)), KeptControls::None,
                       Backslashes::AsTheyAre);
}

qsizetype DeviceTable::valueLength(int row, int column) const
{
    if (row <= 0 || row > m_rows.size() || column < 0 || column >= ColumnCount)
        return cellText(row, column).size();
    return m_rows[row - 1].valueLength(column);
}

int DeviceTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DeviceTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceTable::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const RowCells &cells = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return shownText(index.row() + 1, index.column());
    case Qt::EditRole:
        return cells.text(index.column());
    case Qt::TextAlignmentRole:
        return int(CellAlignment);
    case Qt::ToolTipRole:
        if (cells.isCut(index.column()))
            return tr("%1 characters in all; the cell keeps the first %2.")
                .arg(cells.valueLength(index.column()))
                .arg(MaxCellLength);
        return {};
    default:
        return {};
    }
}

QVariant DeviceTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return m_headerTexts[section];
    case Qt::TextAlignmentRole:
        return int(CellAlignment);
    default:
        return {};
    }
}

void DeviceTable::appendEmptyRow()
{
    const int modelRow = int(m_rows.size());
    beginInsertRows({}, modelRow, modelRow);
    m_rows.append(RowCells {});
    endInsertRows();
}

void DeviceTable::extendFilledRun()
{
    while (isFilled(m_filledRun + 1))
        ++m_filledRun;
}
