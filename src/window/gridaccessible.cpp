/*
 * Wraps the accessibility interface that Qt makes for the grid and changes its focus state.
 * install() registers the factory, create() obtains Qt's interface and puts the wrapper around it,
 * and from then on calls pass to that one object through two pointers: m_table for the general
 * interface, m_cells for its table side. Only state(), interface_cast(), object() and isValid()
 * add something of their own.
 */
#include "window/gridaccessible.h"

#include "window/cellgrid.h"

#include <QApplication>

void GridAccessible::install(CellGrid *grid)
{
    QAccessible::installFactory(&GridAccessible::create);
    // A screen reader's bridge may have asked for the grid's interface while the table view
    // was being built, when it was no grid yet: Qt's own is in the cache then, and goes.
    QAccessibleInterface *current = QAccessible::queryAccessibleInterface(grid);
    // The query above may already have gone through the new factory and made a GridAccessible,
    // which stays. Any other interface is dropped from the cache, so that the next query makes a
    // new one through the factory.
    if (current && !dynamic_cast<GridAccessible *>(current))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
}

// Qt asks its factories once for each class name, from the object's own class up through its
// bases. Answering to CellGrid's name alone lets the nested query pass on to the table view's
// name, where Qt's own interface is found. Returning null leaves the object to Qt.
QAccessibleInterface *GridAccessible::create(const QString &className, QObject *object)
{
    // Qt's own interface is asked for the same object, which brings this factory back: then it
    // stands aside for Qt's.
    static bool askingQt = false;
    auto *grid = qobject_cast<CellGrid *>(object);
    if (askingQt || !grid || className != QLatin1StringView(CellGrid::staticMetaObject.className()))
        return nullptr;
    // The flag is set only around the nested query; without it, create() would call itself without
    // end.
    askingQt = true;
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
    askingQt = false;
    // The constructor takes the table side from this pointer and later calls use it unchecked, so
    // an interface without one is refused here.
    if (!table || !table->tableInterface())
        return nullptr;
    return new GridAccessible(grid, table);
}

GridAccessible::GridAccessible(CellGrid *grid, QAccessibleInterface *table)
    : m_grid(grid)
    , m_table(table)
    , m_cells(table->tableInterface())
{ }

// The wrapped interface belongs to Qt's cache, so it is removed there by its id and not with
// delete. m_cells points into the same object and ends with it.
GridAccessible::~GridAccessible()
{
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_table));
}

// Starts from Qt's answer and only ever takes the focus away. With a valid current index, or a
// popup open, the grid reports no focus; with neither, Qt's own state stands.
QAccessible::State GridAccessible::state() const
{
    QAccessible::State state = m_table->state();
    // The grid holds a current cell only while it has the focus (see CellGrid::focusOutEvent);
    // a grid without one, empty, keeps the focus state itself, but for while a menu has it.
    if (m_grid && (m_grid->currentIndex().isValid() || QApplication::activePopupWidget()))
        state.focused = false;
    return state;
}

void *GridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The class has two bases, and the table one lies at another address than the object itself.
    // As the result travels as void*, the cast has to be made here; a plain this would point to
    // the wrong base.
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return nullptr;
}

// The rest is Qt's table as it is.

bool GridAccessible::isValid() const
{
    // m_grid turns null by itself when the grid is destroyed, which makes this interface invalid
    // even if Qt's cache still holds it.
    return m_grid && m_table->isValid();
}

QObject *GridAccessible::object() const
{
    return m_grid;
}

QWindow *GridAccessible::window() const
{
    return m_table->window();
}

QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
GridAccessible::relations(QAccessible::Relation match) const
{
    return m_table->relations(match);
}

QAccessibleInterface *GridAccessible::focusChild() const
{
    return m_table->focusChild();
}

QAccessibleInterface *GridAccessible::childAt(int x, int y) const
{
    return m_table->childAt(x, y);
}

QAccessibleInterface *GridAccessible::parent() const
{
    return m_table->parent();
}

QAccessibleInterface *GridAccessible::child(int index) const
{
    return m_table->child(index);
}

int GridAccessible::childCount() const
{
    return m_table->childCount();
}

int GridAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    return m_table->indexOfChild(child);
}

QString GridAccessible::text(QAccessible::Text type) const
{
    return m_table->text(type);
}

void GridAccessible::setText(QAccessible::Text type, const QString &text)
{
    m_table->setText(type, text);
}

QRect GridAccessible::rect() const
{
    return m_table->rect();
}

QAccessible::Role GridAccessible::role() const
{
    return m_table->role();
}

QAccessibleInterface *GridAccessible::caption() const
{
    return m_cells->caption();
}

QAccessibleInterface *GridAccessible::summary() const
{
    return m_cells->summary();
}

QAccessibleInterface *GridAccessible::cellAt(int row, int column) const
{
    // The cells are Qt's own interfaces, made by the wrapped table, so the caller gets them as
    // they are and nothing here frees them.
    return m_cells->cellAt(row, column);
}

int GridAccessible::selectedCellCount() const
{
    return m_cells->selectedCellCount();
}

QList<QAccessibleInterface *> GridAccessible::selectedCells() const
{
    return m_cells->selectedCells();
}

QString GridAccessible::columnDescription(int column) const
{
    return m_cells->columnDescription(column);
}

QString GridAccessible::rowDescription(int row) const
{
    return m_cells->rowDescription(row);
}

int GridAccessible::selectedColumnCount() const
{
    return m_cells->selectedColumnCount();
}

int GridAccessible::selectedRowCount() const
{
    return m_cells->selectedRowCount();
}

int GridAccessible::columnCount() const
{
    return m_cells->columnCount();
}

int GridAccessible::rowCount() const
{
    return m_cells->rowCount();
}

QList<int> GridAccessible::selectedColumns() const
{
    return m_cells->selectedColumns();
}

QList<int> GridAccessible::selectedRows() const
{
    return m_cells->selectedRows();
}

bool GridAccessible::isColumnSelected(int column) const
{
    return m_cells->isColumnSelected(column);
}

bool GridAccessible::isRowSelected(int row) const
{
    return m_cells->isRowSelected(row);
}

bool GridAccessible::selectRow(int row)
{
    // Acts on the grid's real selection, not just on what is reported, and passes on whether Qt
    // carried it out.
    return m_cells->selectRow(row);
}

bool GridAccessible::selectColumn(int column)
{
    return m_cells->selectColumn(column);
}

bool GridAccessible::unselectRow(int row)
{
    return m_cells->unselectRow(row);
}

bool GridAccessible::unselectColumn(int column)
{
    return m_cells->unselectColumn(column);
}

void GridAccessible::modelChange(QAccessibleTableModelChangeEvent *event)
{
    // Qt's table remembers the cells it has made by their position. It needs this event to
    // renumber or drop them when rows or columns change; without it a reader could be given the
    // wrong cell.
    m_cells->modelChange(event);
}
