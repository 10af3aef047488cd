#pragma once

#include <QColor>
#include <QRect>

class QPainter;

// The frame that marks the control or cell with the keyboard focus. The style's own frame is a
// faint line; this one is drawn in whichever of black and white stands out more from the colour
// it is drawn on, so that it keeps a contrast of at least 3:1 in any palette.

// The contrast ratio of two colours, as WCAG defines it: from 1 (the same) to 21 (black and
// white).
double ContrastRatio(const QColor &first, const QColor &second);

// Black or white, whichever contrasts more with the background.
QColor FocusFrameColor(const QColor &background);

constexpr int FocusFrameWidth = 2;

// FocusFrameWidth pixels wide, just inside `rect`, with `inset` pixels of the background left
// around it.
void DrawFocusFrame(QPainter &painter, const QRect &rect, const QColor &background, int inset);
