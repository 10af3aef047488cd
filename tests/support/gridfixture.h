#pragma once

// The fixture of the grid's own tests: a grid of the window's size over a device table of its
// own, as the window shows it.

#include "table/devicetable.h"
#include "window/cellgrid.h"

#include <QApplication>
#include <QStringLiteral>

#include <memory>

namespace GridFixture {

// A grid, shown, over an empty table with its header, which the grid owns.
inline std::unique_ptr<CellGrid> ShownGrid(DeviceTable *&table)
{
    auto grid = std::make_unique<CellGrid>(QApplication::font());
    table = new DeviceTable(grid.get());
    grid->setModel(table);
    table->SetHeader();
    grid->resize(721, 529);
    grid->fitColumnsToHeader();
    grid->show();
    return grid;
}

// Rows 1 to `rows`, each with a MAC, serial and address of its own.
inline void Fill(DeviceTable &table, int rows)
{
    for (int row = 1; row <= rows; ++row)
        table.PlaceDevice({QStringLiteral("mac-%1").arg(row), QStringLiteral("1.0"),
                           QStringLiteral("S%1").arg(row), QStringLiteral("Device")},
                          QStringLiteral("10.88.%1.%2").arg(row / 250).arg(row % 250 + 2));
}

} // namespace GridFixture
