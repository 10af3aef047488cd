/*
 * Checks FormatWithDigitMask row by row: format_data supplies a value, a mask and the expected
 * text, and format makes one call for each row. Together the rows say that digits fill the #
 * places from the right, while a value holding anything but ASCII digits comes back unchanged.
 */
#include "table/digitmask.h"

#include <QTest>

using namespace Qt::StringLiterals;

class DigitMaskTest : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
};

void DigitMaskTest::format_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("expected");

    const QString serialMask = u"####-####-####"_s;
    const QString ipMask = u"###,###,###,###"_s;
    const QString macMask = u"##-##-##-##_##-##"_s;
    const QString versionMask = u"###.###.###.###.###"_s;

    QTest::newRow("digits fill every place")
        << u"123456789012"_s << serialMask << u"1234-5678-9012"_s;
    // The last group takes 2345 and the 1 goes to the group before it; the dash in front of the
    // unused places is left out.
    QTest::newRow("fewer digits than places") << u"12345"_s << serialMask << u"1-2345"_s;
    QTest::newRow("digits fill a group exactly") << u"5678"_s << serialMask << u"5678"_s;
    // Twelve places take the last twelve digits; the two left over, 99, stand in front with no
    // separator.
    QTest::newRow("more digits than places go in front")
        << u"99123456789012"_s << serialMask << u"991234-5678-9012"_s;
    QTest::newRow("leading zeros are kept") << u"0007"_s << versionMask << u"0.007"_s;
    QTest::newRow("single digit") << u"7"_s << macMask << u"7"_s;
    // The underscore is a literal like the dashes and is copied from its own position, before the
    // fifth pair.
    QTest::newRow("twelve digits of a MAC address")
        << u"001122334455"_s << macMask << u"00-11-22-33_44-55"_s;
    QTest::newRow("dotted IP address is kept") << u"10.88.0.2"_s << ipMask << u"10.88.0.2"_s;
    QTest::newRow("MAC address with colons is kept")
        << u"00:1A:2B:3C:4D:5E"_s << macMask << u"00:1A:2B:3C:4D:5E"_s;
    QTest::newRow("digits with a line feed are kept") << u"123\n"_s << versionMask << u"123\n"_s;
    QTest::newRow("digits with a blank are kept") << u"12 34"_s << serialMask << u"12 34"_s;
    QTest::newRow("empty value") << QString() << serialMask << QString();
    QTest::newRow("non-ASCII digits are kept") << u"١٢٣"_s << serialMask << u"١٢٣"_s;
    // With no place to fill, the digits come back without the mask's literals.
    QTest::newRow("a mask without places") << u"123"_s << u"--"_s << u"123"_s;
    QTest::newRow("trailing literal in the mask is dropped") << u"12"_s << u"##."_s << u"12"_s;
}

void DigitMaskTest::format()
{
    QFETCH(QString, value);
    QFETCH(QString, mask);
    QFETCH(QString, expected);
    QCOMPARE(FormatWithDigitMask(value, mask), expected);
}

QTEST_APPLESS_MAIN(DigitMaskTest)
#include "tst_digitmask.moc"
