#include "window/gridcelldelegate.h"

#include "table/celltext.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

QStyle *styleOf(const QWidget *widget)
{
    return widget ? widget->style() : QApplication::style();
}

QRect textRect(const QStyleOptionViewItem &option)
{
    const int margin = GridCellDelegate::textMargin(option.widget);
    return option.rect.adjusted(margin, 0, -margin, 0);
}

} // namespace

int GridCellDelegate::textMargin(const QWidget *widget)
{
    return styleOf(widget)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

QString GridCellDelegate::fittedText(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const int width = textRect(option).width();
    // No character is narrower than a pixel: a value is measured only as far as it can show,
    // however long it is, and a value cut there is still too wide and gets its ellipsis.
    QString text = index.data(Qt::DisplayRole).toString().left(qMax(width, 0) + 2);
    if (option.textElideMode == Qt::ElideNone)
        return text;
    return option.fontMetrics.elidedText(text, option.textElideMode, width);
}

void GridCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    // Painted directly, not through the style: a grid repaints at every turn of the event loop
    // while a burst fills it, and the style lays every cell's text out in full.
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->fillRect(option.rect,
                      selected ? option.palette.brush(QPalette::Highlight)
                               : QApplication::palette().brush(QPalette::Base));

    const QWidget *widget = option.widget;
    QStyle *style = styleOf(widget);
    const auto alignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    painter->save();
    painter->setClipRect(option.rect);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect(option), int(alignment) | Qt::TextSingleLine,
                      fittedText(option, index));
    painter->restore();

    if (option.state.testFlag(QStyle::State_HasFocus)) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        // The style draws a focus frame only once the keyboard has moved the focus; the current
        // cell shows it however the grid got the focus.
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.backgroundColor
            = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

bool GridCellDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);

    // A cell that shows its whole text needs no tooltip. One that does not gives its whole
    // value, line breaks inside it as new lines, and what the table says about it.
    QStringList paragraphs;
    if (fittedText(option, index) != index.data(Qt::DisplayRole).toString()) {
        QString value = WithoutFramingBreaks(index.data(Qt::EditRole).toString()).toString();
        value.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
        paragraphs.append(Qt::convertFromPlainText(value, Qt::WhiteSpaceNormal));
    }
    const QString note = index.data(Qt::ToolTipRole).toString();
    if (!note.isEmpty())
        paragraphs.append(Qt::convertFromPlainText(note, Qt::WhiteSpaceNormal));

    const QRect cell = view->visualRect(index);
    QToolTip::showText(event->globalPos(), paragraphs.join(QString()), view->viewport(), cell);
    event->setAccepted(!paragraphs.isEmpty());
    return true;
}
