#pragma once

#include <QToolButton>

// A push button that shows its picture above its caption. It takes the focus like a push
// button, shows its focus frame whenever it has the focus, and is pressed from the keyboard
// with Space, Enter or Return while it has the focus.
class PictureButton : public QToolButton
{
    Q_OBJECT

public:
    explicit PictureButton(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
