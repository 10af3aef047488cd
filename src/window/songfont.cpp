/*
 * Chooses the first installed of two families and puts it on a copy of the application's font,
 * whose size and style are then set outright.
 */
#include "window/songfont.h"

#include <QApplication>
#include <QFontDatabase>

using namespace Qt::StringLiterals;

QString SongFamily(const std::function<bool(const QString &family)> &isInstalled)
{
    for (const QString &family : {u"SimSun"_s, u"AR PL UMing CN"_s}) {
        if (isInstalled(family))
            return family;
    }
    return QString();
}

QFont SongFont(qreal pointSize)
{
    // A copy, so the application's own font does not change.
    QFont font = QApplication::font();
    const QString family = SongFamily(&QFontDatabase::hasFamily);
    if (!family.isEmpty())
        font.setFamilies({family});
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}
