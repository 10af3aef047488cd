#pragma once

#include <QTableView>

// The grid of text cells that shows the device table: one header row, no row header, light
// grey lines and ground, and the header row in the button colours with black lines. Ctrl+C
// copies the selected cells as tab-separated lines.
class CellGrid : public QTableView
{
    Q_OBJECT

public:
    explicit CellGrid(const QFont &font, QWidget *parent = nullptr);

    // Makes each column as wide as its header text, blanks included, in the grid's font.
    void FitColumnsToHeader();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
