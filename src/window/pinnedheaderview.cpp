/*
 * Paints section 0 a second time at the left edge of a scrolled header and takes the mouse and
 * tooltip events that fall there. isOverPinned() decides for painting and events alike; what it
 * turns down goes to QHeaderView. m_pressedOnPinned links a press to its release across the
 * handlers.
 */
#include "window/pinnedheaderview.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

PinnedHeaderView::PinnedHeaderView(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{ }

bool PinnedHeaderView::isOverPinned(const QPoint &point) const
{
    // At offset 0 the section lies in its own place and QHeaderView serves it. Scrolled, a section
    // 40 pixels wide takes x from 0 to 39.
    return offset() > 0 && count() > Pinned && !isSectionHidden(Pinned) && point.x() >= 0
        && point.x() < sectionSize(Pinned);
}

void PinnedHeaderView::paintEvent(QPaintEvent *event)
{
    QHeaderView::paintEvent(event);
    if (!isOverPinned(QPoint(0, 0)))
        return;
    QPainter painter(viewport());
    // Painted after the base class, or the scrolled sections would cover it.
    paintSection(&painter, QRect(0, 0, sectionSize(Pinned), viewport()->height()), Pinned);
}

void PinnedHeaderView::mousePressEvent(QMouseEvent *event)
{
    // Not the divider or the section scrolled beneath: the pinned section takes the press.
    if (event->button() == Qt::LeftButton && isOverPinned(event->position().toPoint())) {
        m_pressedOnPinned = true;
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void PinnedHeaderView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressedOnPinned
        || (event->buttons() == Qt::NoButton && isOverPinned(event->position().toPoint()))) {
        // No divider of the sections beneath offers itself for a drag.
        viewport()->unsetCursor();
        event->accept();
        return;
    }
    QHeaderView::mouseMoveEvent(event);
}

void PinnedHeaderView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressedOnPinned) {
        // Cleared wherever the button is let go; a release off the pinned section ends the press
        // without a click.
        m_pressedOnPinned = false;
        // QHeaderView never saw the press, so it would not report this click itself.
        if (isOverPinned(event->position().toPoint()) && sectionsClickable())
            emit sectionClicked(Pinned);
        event->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void PinnedHeaderView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (isOverPinned(event->position().toPoint())) {
        // Qt sends the second press of a double click as this event, so it is noted like a first
        // one and its release counts as a click.
        m_pressedOnPinned = true;
        event->accept();
        return;
    }
    QHeaderView::mouseDoubleClickEvent(event);
}

bool PinnedHeaderView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (isOverPinned(help->pos())) {
            const QString tip = model()
                ? model()->headerData(Pinned, orientation(), Qt::ToolTipRole).toString()
                : QString();
            // An empty tip hides the tooltip; passing the event on would show that of the section
            // beneath.
            QToolTip::showText(help->globalPos(), tip, viewport());
            return true;
        }
    }
    return QHeaderView::viewportEvent(event);
}
