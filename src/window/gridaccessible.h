#pragma once

#include <QAccessible>
#include <QPointer>

class CellGrid;

// What a screen reader reads of the grid: the table that Qt offers for any table view, its
// rows, columns, headers and cells, with one change. While the grid has the keyboard focus its
// current cell is the focused object, and the table says so no longer itself: a reader that
// finds two focused objects announces the wrong one, or both.
class GridAccessible
    : public QAccessibleInterface
    , public QAccessibleTableInterface
{
public:
    // Makes this the grid's interface; for a grid that has just been built.
    static void install(CellGrid *grid);
    // For QAccessible::installFactory. The interface it makes belongs to Qt's accessibility
    // cache, as every interface a factory makes.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    ~GridAccessible() override;

    bool isValid() const override;
    QObject *object() const override;
    QWindow *window() const override;
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override;
    QAccessibleInterface *focusChild() const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString &text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QAccessibleInterface *caption() const override;
    QAccessibleInterface *summary() const override;
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

private:
    GridAccessible(CellGrid *grid, QAccessibleInterface *table);

    QPointer<CellGrid> m_grid;
    // Qt's own interface for the table view, which makes the cells; it stays in Qt's cache
    // under its own id until this one goes.
    QAccessibleInterface *const m_table;
    QAccessibleTableInterface *const m_cells;
};
