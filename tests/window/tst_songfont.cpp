/*
 * Checks how the window's font is chosen: the family from what is installed, and the style
 * regardless of the desktop's font. SongFamily asks about names through a callback, so the tests
 * need none of these fonts on the machine.
 */
#include "window/songfont.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

class SongFontTest : public QObject
{
    Q_OBJECT

private slots:
    void family_data();
    void family();
    void plainAtItsSize();
};

void SongFontTest::family_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("family");

    // SimSun wins although it is listed second: the order of preference counts, not the order of
    // installation.
    QTest::newRow("SimSun first") << QStringList {u"AR PL UMing CN"_s, u"SimSun"_s} << u"SimSun"_s;
    QTest::newRow("SimSun alone") << QStringList {u"SimSun"_s} << u"SimSun"_s;
    QTest::newRow("the Song face that covers Chinese")
        << QStringList {u"DejaVu Sans"_s, u"AR PL UMing CN"_s} << u"AR PL UMing CN"_s;
    // An empty family means that no Song face was found.
    QTest::newRow("neither: the desktop's own") << QStringList {u"DejaVu Sans"_s} << QString();
    QTest::newRow("no fonts at all") << QStringList {} << QString();
}

void SongFontTest::family()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, family);

    QCOMPARE(SongFamily([&installed](const QString &name) { return installed.contains(name); }),
             family);
}

// Whatever the desktop's font is, the window's is upright and plain at the size it asks for.
void SongFontTest::plainAtItsSize()
{
    QFont desktop = QApplication::font();
    desktop.setBold(true);
    desktop.setItalic(true);
    desktop.setUnderline(true);
    desktop.setStrikeOut(true);
    // SongFont must not inherit these styles, so all four are set on the application's font before
    // it is called.
    QApplication::setFont(desktop);

    const QFont font = SongFont(10.5);
    QCOMPARE(font.pointSizeF(), 10.5);
    QCOMPARE(font.weight(), QFont::Normal);
    QVERIFY(!font.italic());
    QVERIFY(!font.underline());
    QVERIFY(!font.strikeOut());
}

QTEST_MAIN(SongFontTest)
#include "tst_songfont.moc"
