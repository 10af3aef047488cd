#include "window/picturebutton.h"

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

void PictureButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style draws a focus frame only once the keyboard has moved the focus; the button
    // shows it however it got the focus, a click included.
    if (hasFocus())
        option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
