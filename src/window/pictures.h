#pragma once

#include <QIcon>

// The window's two pictures. At a scale of 1 they are the drawn pixel images (the icon file's
// images, the 64 x 64 button picture); wherever more pixels are wanted, they are drawn afresh
// from their SVG sources, so that they stay sharp.
QIcon WindowIcon();
QIcon RefreshPicture();
