#pragma once

#include <QHeaderView>

// A horizontal header whose first section stays at the left edge while the sections are
// scrolled sideways: painted there over the sections scrolled beneath it, and a click there is
// a click on it. The grid pins its row number column the same way.
class PinnedHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit PinnedHeaderView(QWidget *parent = nullptr);

    // Whether the point of the viewport falls on the pinned section while it covers others.
    bool isOverPinned(const QPoint &point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    static constexpr int Pinned = 0;

    bool m_pressedOnPinned = false;
};
