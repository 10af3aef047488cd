#pragma once

#include <QModelIndex>
#include <QWidget>

#include "window/cellsearch.h"

class CellGrid;
class QLabel;
class QLineEdit;

// The find field that opens over the grid's lower edge. Typing moves the grid's current cell
// to the first cell from where the search began that holds the text, ignoring case, as the
// cell shows it; Enter or F3 moves on to the next, Shift+F3 back to the previous, round past
// either end with a word about it; Esc closes the field and gives the focus back to the grid.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(CellGrid *grid, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    // What the last search found: "No match", that it went round, or nothing.
    QString resultText() const;

    // Opens the field with its text selected and the focus in it.
    void open();

signals:
    void Closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void search(SearchDirection direction, bool includeCurrent);
    void close();
    void showResult(const QString &text);

    CellGrid *const m_grid;
    QLineEdit *const m_field;
    QLabel *const m_result;
};
