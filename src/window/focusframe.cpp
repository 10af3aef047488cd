/*
 * Measures how strongly two colours contrast and paints a focus frame in black or white
 * accordingly. DrawFocusFrame takes its colour from FocusFrameColor, which weighs both candidates
 * through ContrastRatio; nothing is kept between calls.
 */
#include "window/focusframe.h"

#include <QPainter>

#include <cmath>

namespace {

double linearChannel(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * linearChannel(rgb.redF()) + 0.7152 * linearChannel(rgb.greenF())
        + 0.0722 * linearChannel(rgb.blueF());
}

} // namespace

// The larger luminance goes on top, so the order of the arguments does not matter. Black and white
// give (1 + 0.05) / (0 + 0.05) = 21.
double ContrastRatio(const QColor &first, const QColor &second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor FocusFrameColor(const QColor &background)
{
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

void DrawFocusFrame(QPainter &painter, const QRect &rect, const QColor &background, int inset)
{
    const QRect outer = rect.adjusted(inset, inset, -inset, -inset);
    // With an inset of 1, a rect 6 pixels high leaves an outer height of 4, which the two bars
    // would fill, so nothing is drawn; 7 pixels leave one row inside.
    if (outer.width() <= 2 * FocusFrameWidth || outer.height() <= 2 * FocusFrameWidth)
        return;
    const QColor color = FocusFrameColor(background);
    const QRect inner
        = outer.adjusted(FocusFrameWidth, FocusFrameWidth, -FocusFrameWidth, -FocusFrameWidth);
    painter.save();
    painter.setClipRect(rect);
    // Four bars rather than a pen, so that no antialiasing or pen rounding blurs the edges.
    painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), FocusFrameWidth), color);
    // QRect::bottom() is the last row still inside, hence the + 1.
    painter.fillRect(QRect(outer.left(), inner.bottom() + 1, outer.width(), FocusFrameWidth),
                     color);
    painter.fillRect(QRect(outer.left(), inner.top(), FocusFrameWidth, inner.height()), color);
    painter.fillRect(QRect(inner.right() + 1, inner.top(), FocusFrameWidth, inner.height()), color);
    painter.restore();
}
