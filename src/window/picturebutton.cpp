#include "window/picturebutton.h"

#include "window/focusframe.h"

#include <QKeyEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>

PictureButton::PictureButton(QWidget *parent)
    : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setFocusPolicy(Qt::StrongFocus);
    setAutoRaise(false);
}

void PictureButton::keyPressEvent(QKeyEvent *event)
{
    // Space is the button's own; Enter and Return press it too, as on a dialog's buttons.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && !event->isAutoRepeat() && modifiers == Qt::NoModifier) {
        animateClick();
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

void PictureButton::mousePressEvent(QMouseEvent *event)
{
    // Qt's button repaints at once on a press and on a click, and with it everything else of
    // the window that waits to be painted: during a burst, the grid, which holds the click's
    // Rescan back by milliseconds. The button's new look comes with the next paint instead,
    // within a frame.
    setUpdatesEnabled(false);
    QToolButton::mousePressEvent(event);
    setUpdatesEnabled(true);
}

void PictureButton::mouseReleaseEvent(QMouseEvent *event)
{
    setUpdatesEnabled(false);
    QToolButton::mouseReleaseEvent(event);
    setUpdatesEnabled(true);
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style's focus frame is faint and shows only once the keyboard has moved the focus;
    // the button draws its own, however it got the focus, a click included.
    option.state &= ~QStyle::State_HasFocus;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    if (hasFocus()) {
        const int bevel = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
        DrawFocusFrame(painter, rect(), palette().color(QPalette::Button), bevel + 1);
    }
}
