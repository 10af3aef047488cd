/*
 * Runs the search typed into the bar over the grid. Typing, Enter and F3 all lead to search(),
 * which reads the field and the grid's current cell, has FindCell look for a match and makes the
 * cell found current. No position is kept here, so moving the current cell in the grid also moves
 * the place where the next search begins. Each outcome goes through showResult() to the label and
 * to the field's description.
 */
#include "window/findbar.h"

#include "window/cellgrid.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

FindBar::FindBar(CellGrid *grid, QWidget *parent)
    : QWidget(parent)
    , m_grid(grid)
    , m_field(new QLineEdit(this))
    , m_result(new QLabel(this))
{
    setObjectName(u"findBar"_s);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *caption = new QLabel(tr("Find:"), this);
    caption->setBuddy(m_field);
    m_field->setObjectName(u"findField"_s);
    m_field->setAccessibleName(tr("Find in the table"));
    m_field->setAccessibleDescription(
        tr("Enter or F3 finds the next cell, Shift+F3 the previous one, Esc closes"));
    m_field->setClearButtonEnabled(true);
    // The focus is in the field while the user types, so Esc and F3 arrive there; this filter is
    // what brings them to eventFilter(). Enter comes through returnPressed instead.
    m_field->installEventFilter(this);
    m_result->setObjectName(u"findResult"_s);
    m_result->setAccessibleName(tr("Find result"));
    m_result->setTextFormat(Qt::PlainText);
    // Room for the longest English result and 8 pixels more, so that the field beside it keeps its
    // width as results come and go.
    m_result->setMinimumWidth(fontMetrics().horizontalAdvance(u"Continued from the bottom"_s) + 8);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(caption);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_result);

    // Each text typed is looked for afresh from the current cell, which stays where it is
    // while it still holds the text.
    connect(m_field, &QLineEdit::textEdited, this,
            [this] { search(SearchDirection::Forward, true); });
    connect(m_field, &QLineEdit::returnPressed, this,
            [this] { search(SearchDirection::Forward, false); });
    hide();
}

QString FindBar::resultText() const
{
    return m_result->text();
}

void FindBar::open()
{
    show();
    raise();
    m_field->selectAll();
    m_field->setFocus(Qt::ShortcutFocusReason);
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // A key on the numeric keypad carries this flag too, and would otherwise not compare equal
        // to NoModifier.
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
            close();
            return true;
        }
        if (key->key() == Qt::Key_F3
            && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
            search(modifiers == Qt::ShiftModifier ? SearchDirection::Backward
                                                  : SearchDirection::Forward,
                   false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// An empty field or a grid without a model clears the result; neither this nor a failed search
// moves the current cell. With no current cell, the search is given -1 for both row and column.
void FindBar::search(SearchDirection direction, bool includeCurrent)
{
    const QString needle = m_field->text();
    QAbstractItemModel *model = m_grid->model();
    if (needle.isEmpty() || !model) {
        showResult(QString());
        return;
    }
    const QModelIndex current = m_grid->currentCell();
    const FoundCell found = FindCell(
        model->rowCount(), model->columnCount(),
        [this](int row, int column) { return m_grid->shownText(row, column); },
        current.isValid() ? current.row() : -1, current.isValid() ? current.column() : -1, needle,
        direction, includeCurrent);
    if (!found.found()) {
        showResult(tr("No match"));
        return;
    }
    // Selected as well, so that it shows while the focus is in the field; it is the grid's
    // current cell once the grid has the focus back.
    m_grid->setCurrentCell(model->index(found.row, found.column));
    if (!found.wrapped)
        showResult(QString());
    else
        showResult(direction == SearchDirection::Forward ? tr("Continued from the top")
                                                         : tr("Continued from the bottom"));
}

// Hides QWidget::close(), which is not virtual: a call through a QWidget pointer would skip the
// steps here. The field keeps its text for the next open(), and Closed goes out last, once the bar
// is hidden and the grid has been given the focus.
void FindBar::close()
{
    hide();
    showResult(QString());
    m_grid->setFocus(Qt::OtherFocusReason);
    emit Closed();
}

// An empty text brings back the key hint, which repeats the constructor's wording; the two must
// change together.
void FindBar::showResult(const QString &text)
{
    m_result->setText(text);
    // Read with the field as well, where the focus is.
    m_field->setAccessibleDescription(
        text.isEmpty()
            ? tr("Enter or F3 finds the next cell, Shift+F3 the previous one, Esc closes")
            : text);
}
