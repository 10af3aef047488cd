#pragma once

#include <QModelIndexList>
#include <QString>

// The cells as spreadsheets take them from the clipboard: one line a row, in row order, the
// cells of a row in column order and separated by tabs. Cells left out of a rectangular
// selection stay empty, so that columns line up. Each cell gives its text on one line, as the
// grid shows it, made safe from being read as a formula (see ExportedCellLine).
QString TabSeparatedText(const QModelIndexList &cells);
