#include "window/pictures.h"

#include "window/pictureiconengine.h"

#include <QPixmap>

using namespace Qt::StringLiterals;

QIcon WindowIcon()
{
    // Of the icon file's images, QIcon takes the 32-bit ones at their sizes.
    const QIcon file(u":/pictures/vantrel-scanner.ico"_s);
    QList<QPixmap> images {file.pixmap(16), file.pixmap(32)};
    QIcon icon(new PictureIconEngine(u":/pictures/vantrel-scanner.svg"_s, images, Qt::transparent));
    return icon;
}

QIcon RefreshPicture()
{
    return QIcon(new PictureIconEngine(u":/pictures/refresh.svg"_s,
                                       {QPixmap(u":/pictures/refresh.jpg"_s)}, Qt::white));
}
