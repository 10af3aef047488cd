#pragma once

#include <QHash>
#include <QIconEngine>
#include <QList>
#include <QPixmap>
#include <QString>

// An icon made of drawn pixel images and their SVG source: a size that a pixel image has is
// shown as drawn; any other size is drawn from the SVG when it is first asked for, so that the
// picture stays sharp at every scale without drawing sizes nobody shows.
class PictureIconEngine : public QIconEngine
{
public:
    PictureIconEngine(const QString &svgFile, const QList<QPixmap> &pixelImages,
                      const QColor &ground);

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;

private:
    QString m_svgFile;
    QList<QPixmap> m_pixelImages;
    QColor m_ground;
    QHash<quint64, QPixmap> m_drawn; // by width and height
};
