/*
 * Runs one device answer per data row through the whole program. A row gives a locale, the raw
 * bytes of two fields and the text they should read as; the test sets LC_ALL, opens a Scanner,
 * sends the bytes and compares the reply pane, two grid cells and the caption. The rows share the
 * process environment, so it is saved once at the start and put back after each row.
 */
#include "support/scannerfixture.h"
#include "table/devicetable.h"

#include <QPlainTextEdit>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// In order of precedence: a non-empty LC_ALL overrides the other two. The position in this array
// is also the index into m_saved.
constexpr const char *LocaleVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};

// The MAC address runs up to "sw-version: ", line feed and all.
QByteArray answer(const QByteArray &mac, const QByteArray &description)
{
    // No line feed is added after the MAC address, so a row decides which byte comes directly
    // before "sw-version: ".
    return "mac-address: " + mac
        + "sw-version: 1.0\nserial-number: 42\ndisplay: 1\ndescription: " + description;
}

// The decoded twin of answer(). The reply pane is compared whole, so both layouts must change
// together.
QString answerText(const QString &mac, const QString &description)
{
    return u"mac-address: "_s + mac + u"sw-version: 1.0\nserial-number: 42\ndisplay: 1\n"_s
        + u"description: "_s + description;
}

} // namespace

// Answers as devices made for desktops of many languages send them, through the real socket
// into the window started in that language: the grid and the reply pane show their text.
class AnswerLanguagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answer_data();
    void answer();
    void cleanup();

private:
    // An empty optional means the variable was not set, which differs from set but empty.
    std::optional<QByteArray> m_saved[std::size(LocaleVariables)];
};

void AnswerLanguagesTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
    for (std::size_t i = 0; i < std::size(LocaleVariables); ++i) {
        if (qEnvironmentVariableIsSet(LocaleVariables[i]))
            m_saved[i] = qgetenv(LocaleVariables[i]);
    }
}

// Qt Test calls this after each data row, even a failed one, so no row's LC_ALL reaches the next.
void AnswerLanguagesTest::cleanup()
{
    for (std::size_t i = 0; i < std::size(LocaleVariables); ++i) {
        if (m_saved[i])
            qputenv(LocaleVariables[i], *m_saved[i]);
        else
            qunsetenv(LocaleVariables[i]);
    }
}

void AnswerLanguagesTest::answer_data()
{
    QTest::addColumn<QByteArray>("locale"); // LC_ALL when the window starts
    QTest::addColumn<QByteArray>("mac");
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("macText"); // the MAC address as it reads
    QTest::addColumn<QString>("descriptionText");

    const QByteArray mac = "00:1A:2B:3C:4D:5E\n";
    const QString macText = u"00:1A:2B:3C:4D:5E\n"_s;
    QTest::newRow("UTF-8 Chinese")
        << QByteArray("zh_CN.UTF-8") << mac << u"会议室"_s.toUtf8() << macText << u"会议室"_s;
    QTest::newRow("UTF-8 stays UTF-8 in any locale")
        << QByteArray("ja_JP.UTF-8") << mac << u"會議室 €"_s.toUtf8() << macText << u"會議室 €"_s;
    QTest::newRow("GBK in zh_CN") << QByteArray("zh_CN.UTF-8") << mac
                                  << QByteArray("\xBB\xE1\xD2\xE9\xCA\xD2") << macText
                                  << u"会议室"_s;
    // The second byte, 0x7C, is also ASCII "|", so the bytes must be read in pairs.
    QTest::newRow("Big5 in zh_TW")
        << QByteArray("zh_TW.UTF-8") << mac << QByteArray("\xB7\x7C\xC4\xB3\xAB\xC7") << macText
        << u"會議室"_s;
    QTest::newRow("Shift_JIS in ja_JP")
        << QByteArray("ja_JP.UTF-8") << mac << QByteArray("\x89\xEF\x8B\x63\x8E\xBA") << macText
        << u"会議室"_s;
    QTest::newRow("windows-1251 in ru_RU")
        << QByteArray("ru_RU.UTF-8") << mac
        << QByteArray("\xCF\xE5\xF0\xE5\xE3\xEE\xE2\xEE\xF0\xED\xE0\xFF") << macText
        << u"Переговорная"_s;
    // The literal is split because a hex escape takes every hex digit that follows: "\xDFe" would
    // be a single escape.
    QTest::newRow("windows-1252 in de_DE") << QByteArray("de_DE.UTF-8") << mac
                                           << QByteArray("Gr\xF6\xDF"
                                                         "e 5 \x80")
                                           << macText << u"Größe 5 €"_s;
    QTest::newRow("windows-1252 in the C locale") << QByteArray("C") << mac
                                                  << QByteArray("Gr\xF6\xDF"
                                                                "e 5 \x80")
                                                  << macText << u"Größe 5 €"_s;
    // The same six bytes as in "GBK in zh_CN", where they make three characters; here each byte is
    // one.
    QTest::newRow("GBK in de_DE reads as Western text")
        << QByteArray("de_DE.UTF-8") << mac << QByteArray("\xBB\xE1\xD2\xE9\xCA\xD2") << macText
        << u"»áÒéÊÒ"_s;
    // A Shift_JIS lead byte ends the MAC address, directly before "sw-version: ": the device is
    // placed all the same, the lone byte shown as a replacement character.
    QTest::newRow("lead byte before a key")
        << QByteArray("ja_JP.UTF-8") << QByteArray("00:1A\x93") << QByteArray("\x89\xEF\x92")
        << u"00:1A\uFFFD"_s << u"会\uFFFD"_s;
}

void AnswerLanguagesTest::answer()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, mac);
    QFETCH(QByteArray, description);
    QFETCH(QString, macText);
    QFETCH(QString, descriptionText);

    // Must come before the Scanner, as the window is to start in this locale.
    qputenv("LC_ALL", locale);
    Scanner s;
    s.open();
    // The "::" is needed because the member answer() hides the free function.
    QVERIFY(s.devices.send(0, ::answer(mac, description)));

    const QString text = answerText(macText, descriptionText);
    // The answer arrives through the event loop, so this check waits; the ones below then compare
    // at once.
    QTRY_COMPARE(s.window->Text1->toPlainText(), text);
    QCOMPARE(s.table().cellText(1, DeviceTable::Description), descriptionText);
    // cellText() gives the held text, so the MAC address's closing line feed is expected too.
    QCOMPARE(s.table().cellText(1, DeviceTable::MacAddress), macText);
    QCOMPARE(s.caption(), u" 1 device found"_s);
}

QTEST_MAIN(AnswerLanguagesTest)
#include "tst_answerlanguages.moc"
