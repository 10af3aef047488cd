/*
 * Finds a picture for a size in pixels from three sources in turn: a pixel image of exactly that
 * size, a picture drawn earlier, and a new drawing of the SVG over the ground colour, which is
 * then kept. paint() converts its rectangle to device pixels and asks pixmap(), so both share the
 * kept pictures.
 */
#include "window/pictureiconengine.h"

#include <QPainter>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

PictureIconEngine::PictureIconEngine(const QString &svgFile, const QList<QPixmap> &pixelImages,
                                     const QColor &ground)
    : m_svgFile(svgFile)
    , m_pixelImages(pixelImages)
    , m_ground(ground)
{ }

QPixmap PictureIconEngine::pixmap(const QSize &size, QIcon::Mode, QIcon::State)
{
    for (const QPixmap &image : std::as_const(m_pixelImages)) {
        if (image.size() == size)
            return image;
    }
    if (size.isEmpty())
        return QPixmap();

    // Width in the upper 32 bits, height in the lower, so that 48 x 32 and 32 x 48 get different
    // keys.
    const quint64 key = (quint64(size.width()) << 32) | quint32(size.height());
    if (const auto drawn = m_drawn.constFind(key); drawn != m_drawn.cend())
        return *drawn;

    QPixmap picture(size);
    picture.fill(m_ground);
    QSvgRenderer source(m_svgFile);
    if (source.isValid()) {
        QPainter painter(&picture);
        source.render(&painter);
    } else if (!m_pixelImages.isEmpty()) {
        // Without the source, the nearest drawn image scaled is better than nothing.
        picture
            = m_pixelImages.last().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Kept for the engine's life; each further size asked for adds an entry.
    m_drawn.insert(key, picture);
    return picture;
}

void PictureIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
                              QIcon::State state)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // At a ratio of 2 a 32 x 32 rectangle asks for 64 x 64 pixels. The ratio is then set on this
    // copy, and the kept picture stays as it was.
    QPixmap picture = pixmap(rect.size() * ratio, mode, state);
    picture.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, picture);
}

QList<QSize> PictureIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    QList<QSize> sizes;
    for (const QPixmap &image : std::as_const(m_pixelImages))
        sizes.append(image.size());
    return sizes;
}

QIconEngine *PictureIconEngine::clone() const
{
    return new PictureIconEngine(*this);
}

QString PictureIconEngine::key() const
{
    return u"PictureIconEngine"_s;
}
