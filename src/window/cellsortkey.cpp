/*
 * Builds a cell's sort key and compares two of them. Both functions must be given the same column:
 * the first fills the one field that the column sorts by, if it has one, and the second reads that
 * field before it falls back on the collation key, which is set for any column.
 */
#include "window/cellsortkey.h"

#include "table/devicetable.h"
#include "window/sortkeys.h"

#include <algorithm>

CellSortKey MakeCellSortKey(int column, const QString &text, const QCollator &collator)
{
    CellSortKey key {std::nullopt, std::nullopt, {}, collator.sortKey(text)};
    switch (column) {
    case DeviceTable::IpAddress:
        key.address = IpAddressSortKey(text);
        break;
    case DeviceTable::SerialNumber:
        key.serial = SerialNumberSortKey(text);
        break;
    case DeviceTable::SwVersion:
        key.version = VersionSortKey(text);
        break;
    default:
        break;
    }
    return key;
}

int CompareCellSortKeys(int column, const CellSortKey &first, const CellSortKey &second)
{
    switch (column) {
    case DeviceTable::IpAddress:
        // Whether there is an address is settled first, so both are known to hold one where the
        // values are compared.
        if (first.address.has_value() != second.address.has_value())
            return first.address ? -1 : 1;
        if (first.address && *first.address != *second.address)
            return *first.address < *second.address ? -1 : 1;
        break;
    case DeviceTable::SerialNumber:
        if (first.serial.has_value() != second.serial.has_value())
            return first.serial ? -1 : 1;
        if (first.serial) {
            if (const int order = CompareSerialNumberKeys(*first.serial, *second.serial))
                return order;
        }
        break;
    case DeviceTable::SwVersion:
        if (first.version.isEmpty() != second.version.isEmpty())
            return first.version.isEmpty() ? 1 : -1;
        // Number by number, a version that is the beginning of the other one first: {1, 9} before
        // {1, 10}, {1, 2} before {1, 2, 5}.
        if (first.version != second.version)
            return std::lexicographical_compare(first.version.begin(), first.version.end(),
                                                second.version.begin(), second.version.end())
                ? -1
                : 1;
        break;
    default:
        break;
    }
    return first.text.compare(second.text);
}
