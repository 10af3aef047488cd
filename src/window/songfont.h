#pragma once

#include <QFont>
#include <QString>

#include <functional>

// The window's font family: SimSun where it is installed, otherwise a Song face that covers
// Simplified Chinese as well; empty where neither is, so that the desktop's own stays.
QString SongFamily(const std::function<bool(const QString &family)> &isInstalled);

// The application's font in the window's family at pointSize, upright and plain.
QFont SongFont(qreal pointSize);
