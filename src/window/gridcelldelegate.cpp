#include "window/gridcelldelegate.h"

#include "table/celltext.h"
#include "window/focusframe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

QStyle *styleOf(const QWidget *widget)
{
    return widget ? widget->style() : QApplication::style();
}

// The room the style keeps left and right of an item's text.
int styleTextMargin(const QWidget *widget)
{
    return styleOf(widget)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

QRect textRect(const QStyleOptionViewItem &option)
{
    const int margin = GridCellDelegate::textMargin(option.widget);
    return option.rect.adjusted(margin, 0, -margin, 0);
}

// The ink of the digits, from their baseline: its top is negative.
QRect digitInk(const QFontMetrics &metrics)
{
    return metrics.tightBoundingRect(u"0123456789"_s);
}

// The line's place in the cell: the digits centred between the frame's two bars, which a line
// centred by its ascent and descent would bring down next to the lower one.
QRect lineRect(const QStyleOptionViewItem &option, const QRect &ink)
{
    const int baseline = option.rect.top() + (option.rect.height() - ink.height()) / 2 - ink.top();
    QRect line = textRect(option);
    line.setTop(baseline - option.fontMetrics.ascent());
    line.setHeight(option.fontMetrics.height());
    return line;
}

// A run of characters without a blank longer than this may be broken anywhere: a tooltip wraps
// at blanks, and one word of 1,024 characters would be one line far wider than the screen.
constexpr int LongestUnbrokenRun = 24;

// The text with a break opportunity (a zero-width space) after every character of its long
// runs without a blank, so that the tooltip wraps them within its width like any other text.
QString breakableAnywhere(const QString &text)
{
    QString breakable;
    breakable.reserve(text.size() * 2);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype runStart = 0;
    qsizetype from = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
        const QStringView grapheme = QStringView(text).sliced(from, to - from);
        breakable.append(grapheme);
        if (grapheme.front().isSpace())
            runStart = to;
        else if (to - runStart > LongestUnbrokenRun && to < text.size())
            breakable.append(QChar(0x200B));
        from = to;
    }
    return breakable;
}

} // namespace

int GridCellDelegate::textMargin(const QWidget *widget)
{
    return qMax(styleTextMargin(widget), FrameRoom);
}

QSize GridCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The style measures its own room beside the text; a column fitted to its contents shows
    // them whole in this one.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += 2 * (textMargin(option.widget) - styleTextMargin(option.widget));
    return size;
}

int GridCellDelegate::rowHeight(const QFontMetrics &metrics)
{
    // The line below the cell is the row's last pixel.
    return qMax(metrics.height() + 4, digitInk(metrics).height() + 2 * FrameRoom + 1);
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
    const QBrush background = selected ? option.palette.brush(QPalette::Highlight)
                                       : QApplication::palette().brush(QPalette::Base);
    painter->fillRect(option.rect, background);

    const auto alignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    painter->save();
    painter->setClipRect(option.rect);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // Measured once a font: a burst repaints every cell shown at every turn of the event loop.
    if (m_ink.isNull() || option.font != m_inkFont) {
        m_inkFont = option.font;
        m_ink = digitInk(option.fontMetrics);
    }
    painter->drawText(lineRect(option, m_ink),
                      int(alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextSingleLine
                          | Qt::TextDontClip,
                      fittedText(option, index));
    painter->restore();

    // The current cell shows its frame however the grid got the focus, not only once the
    // keyboard has moved it. One pixel of the cell's own colour stays around it, so that the
    // frame stands against that colour alone, whatever the grid lines are.
    if (option.state.testFlag(QStyle::State_HasFocus))
        DrawFocusFrame(*painter, option.rect, background.color(), FrameInset);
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
        // Hidden characters show as the cell shows them; the line breaks inside stay breaks.
        QString value = WithoutFramingBreaks(index.data(Qt::EditRole).toString()).toString();
        value.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
        QStringList lines = value.split(u'\n');
        for (QString &line : lines)
            line = VisibleText(line, KeptControls::None, Backslashes::AsTheyAre);
        value = lines.join(u'\n');
        paragraphs.append(Qt::convertFromPlainText(breakableAnywhere(value), Qt::WhiteSpaceNormal));
    }
    const QString note = index.data(Qt::ToolTipRole).toString();
    if (!note.isEmpty())
        paragraphs.append(Qt::convertFromPlainText(note, Qt::WhiteSpaceNormal));

    const QRect cell = view->visualRect(index);
    QToolTip::showText(event->globalPos(), paragraphs.join(QString()), view->viewport(), cell);
    event->setAccepted(!paragraphs.isEmpty());
    return true;
}
