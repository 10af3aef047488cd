#pragma once

#include "discovery/reply/devicerecord.h"
#include "table/rowcells.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <array>

// The list of answering devices, as the grid shows it: the header row (the model's horizontal
// header) and data rows of six text cells. The cells are the whole state: a data row is free
// when its MAC Address cell is empty, and there is no separate list of devices.
class DeviceTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Number, IpAddress, SerialNumber, MacAddress, SwVersion, Description };
    static constexpr int ColumnCount = RowCells::ColumnCount;
    // Rows are numbered in 16 bits where a device is placed.
    static constexpr int MaxDataRows = 32767;
    // A longer value is kept as its first MaxCellLength characters followed by an ellipsis:
    // any host on the network can send one, and nothing lays out 65,000 characters in a cell.
    static constexpr int MaxCellLength = RowCells::MaxLength;

    // Read by SetHeader: one segment a column, a leading "<" for left alignment, the rest
    // (blanks included) is the header text, which also sets the column's width.
    static constexpr auto HeaderFormat
        = "<#  |<IP Address          |<Serial Number          |<MAC Address         "
          "|< SW Version      |Description                ";

    explicit DeviceTable(QObject *parent = nullptr);

    void SetHeader();
    void EmptyForRescan();
    // Gives the row the device took, or 0: no MAC address, or every row taken.
    int PlaceDevice(const DeviceRecord &record, const QString &senderAddress);
    QString CountCaption() const;

    // The device answers since the last EmptyForRescan that found every row taken, and so were
    // not placed: a table that is full says how much it turned away.
    qint64 answersOverTable() const { return m_answersOverTable; }

    // The grid's row count: the header row and the data rows, so never less than 1. The model's
    // rowCount() counts the data rows alone.
    int rowCountWithHeader() const { return int(m_rows.size()) + 1; }
    // Whether data row `row` (from 1) is filled: its MAC Address cell holds a text. A free row
    // is the next placement's.
    bool isFilled(int row) const;
    // The text of a cell as stored, line breaks included; row 0 is the header row.
    QString cellText(int row, int column) const;
    // The text of a cell as the grid shows it and a screen reader reads it: on one line, every
    // hidden character written out as an escape.
    QString shownText(int row, int column) const;
    // The length of the value a cell was given, cut or not.
    qsizetype valueLength(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void appendEmptyRow();
    void extendFilledRun();

    std::array<QString, ColumnCount> m_headerTexts;
    QList<RowCells> m_rows; // data rows 1 to N at indexes 0 to N - 1
    // Rows 1 to m_filledRun are filled and row m_filledRun + 1 (if any) is free: a hint derived
    // from the cells that lets a placement find the first free row without reading every row.
    int m_filledRun = 0;
    qint64 m_answersOverTable = 0;
};
