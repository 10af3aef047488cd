#include "support/privatenetwork.h"
#include "window/picturebutton.h"
#include "window/udpserve.h"

#include <QImage>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

// Runs with QT_SCALE_FACTOR=2: the window lays itself out at twice the size, and its pictures
// are drawn afresh rather than blown up.
class HighDpiTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void doubledWindow();
    void sharpPictures_data();
    void sharpPictures();

private:
    DeviceSide m_devices;
    std::unique_ptr<UDPServe> m_window;
};

void HighDpiTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
    QCOMPARE(qEnvironmentVariable("QT_SCALE_FACTOR"), u"2"_s);
    m_window = std::make_unique<UDPServe>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void HighDpiTest::doubledWindow()
{
    QCOMPARE(m_window->devicePixelRatio(), 2.0);
    QCOMPARE(m_window->size(), QSize(826, 561));
    const QImage shot = m_window->grab().toImage();
    QCOMPARE(shot.size(), QSize(1652, 1122));
    QCOMPARE(m_window->cmdRefresh->geometry(), QRect(736, 40, 73, 89));
}

void HighDpiTest::sharpPictures_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("size");
    QTest::newRow("button picture") << u"refresh"_s << 64;
    QTest::newRow("window icon") << u"icon"_s << 32;
    QTest::newRow("window icon, small") << u"icon"_s << 16;
}

void HighDpiTest::sharpPictures()
{
    QFETCH(QString, which);
    QFETCH(int, size);
    const QIcon icon
        = which == u"refresh"_s ? m_window->cmdRefresh->icon() : m_window->windowIcon();
    const QPixmap doubled = icon.pixmap(QSize(size, size), 2.0);
    QCOMPARE(doubled.size(), QSize(2 * size, 2 * size));
    QCOMPARE(doubled.devicePixelRatio(), 2.0);

    // A blown-up picture has no detail finer than two pixels: every pixel of a 2 x 2 block
    // would be alike. A picture drawn at the size has edges that fall between them.
    const QImage image = doubled.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage single = icon.pixmap(QSize(size, size), 1.0).toImage();
    const QImage blownUp
        = single.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
              .convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            differing += image.pixel(x, y) != blownUp.pixel(x, y);
    }
    QVERIFY2(differing > image.width() * image.height() / 20,
             qPrintable(u"%1 pixels differ from the blown-up picture"_s.arg(differing)));
}

QTEST_MAIN(HighDpiTest)
#include "tst_highdpi.moc"
