#include "cellgrid.h"

#include "gridcelldelegate.h"
#include "tabseparated.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>

using namespace Qt::StringLiterals;

CellGrid::CellGrid(const QFont &font, QWidget *parent)
    : QTableView(parent)
{
    // Before the style sheet, so that the header row takes the font as well.
    setFont(font);
    setItemDelegate(new GridCellDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setFocusPolicy(Qt::StrongFocus);

    verticalHeader()->hide();
    // One line of text a row.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);

    setStyleSheet(
        u"QTableView { gridline-color: rgb(192, 192, 192); background-color: rgb(192, 192, 192);"
        " selection-background-color: palette(highlight);"
        " selection-color: palette(highlighted-text); }"
        "QHeaderView::section { background-color: palette(button); color: palette(button-text);"
        " border: none; border-right: 1px solid black; border-bottom: 1px solid black;"
        " padding: 1px 2px; }"_s);
}

void CellGrid::FitColumnsToHeader()
{

    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView *header = horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        header->resizeSection(column, header->sectionSizeHint(column));
}

void CellGrid::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        QModelIndexList cells = selectedIndexes();
        if (cells.isEmpty() && currentIndex().isValid())
            cells.append(currentIndex());
        if (!cells.isEmpty())
            QGuiApplication::clipboard()->setText(TabSeparatedText(cells));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
