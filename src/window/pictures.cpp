#include "pictures.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

namespace {

QPixmap drawn(QSvgRenderer &source, QSize size, qreal ratio, const QColor &ground)
{
    QPixmap pixmap(size * ratio);
    pixmap.fill(ground);
    QPainter painter(&pixmap);
    source.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Adds the SVG drawn at the sizes and ratios above the pixel images the icon already has.
void addDrawnSizes(QIcon &icon, const QString &svg, const QList<int> &sizes,
                   const QColor &ground)
{
    QSvgRenderer source(svg);
    if (!source.isValid())
        return;
    for (const int size : sizes) {
        for (const qreal ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
            if (ratio == 1.0 && !icon.availableSizes().contains(QSize(size, size)))
                icon.addPixmap(drawn(source, {size, size}, 1.0, ground));
            else if (ratio > 1.0)
                icon.addPixmap(drawn(source, {size, size}, ratio, ground));
        }
    }
}

} // namespace

QIcon WindowIcon()
{
    // Of the icon file's images, QIcon shows the 32-bit ones at their sizes.
    QIcon icon(u":/pictures/vantrel-scanner.ico"_s);
    addDrawnSizes(icon, u":/pictures/vantrel-scanner.svg"_s, {16, 32, 48, 64, 128, 256},
                  Qt::transparent);
    return icon;
}

QIcon RefreshPicture()
{
    QIcon icon(u":/pictures/refresh.jpg"_s);
    addDrawnSizes(icon, u":/pictures/refresh.svg"_s, {64}, Qt::white);
    return icon;
}
