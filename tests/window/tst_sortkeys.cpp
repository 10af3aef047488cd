#include "window/sortkeys.h"

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

using OptionalAddress = std::optional<quint32>;
using OptionalSerial = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalAddress)
Q_DECLARE_METATYPE(OptionalSerial)

class SortKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void ipAddress_data();
    void ipAddress();
    void version_data();
    void version();
    void serialNumber_data();
    void serialNumber();
    void serialOrder_data();
    void serialOrder();
};

void SortKeysTest::ipAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalAddress>("key");

    QTest::newRow("by its numbers") << u"10.88.0.9"_s << OptionalAddress(0x0A580009);
    QTest::newRow("the largest") << u"255.255.255.255"_s << OptionalAddress(0xFFFFFFFF);
    QTest::newRow("leading zeros") << u"010.088.000.009"_s << OptionalAddress(0x0A580009);
    QTest::newRow("a part above 255") << u"10.88.0.256"_s << OptionalAddress();
    QTest::newRow("three parts") << u"10.88.0"_s << OptionalAddress();
    QTest::newRow("an empty part") << u"10..0.1"_s << OptionalAddress();
    QTest::newRow("a sign") << u"10.88.0.+1"_s << OptionalAddress();
    QTest::newRow("too many digits") << u"10.88.0.0001"_s << OptionalAddress();
    QTest::newRow("blank") << QString() << OptionalAddress();
}

void SortKeysTest::ipAddress()
{
    QFETCH(QString, text);
    QFETCH(OptionalAddress, key);
    QCOMPARE(IpAddressSortKey(text), key);
}

void SortKeysTest::version_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<quint64>>("key");

    QTest::newRow("dotted") << u"1.10.0"_s << QList<quint64> {1, 10, 0};
    QTest::newRow("letters between") << u"v2.0b3"_s << QList<quint64> {2, 0, 3};
    QTest::newRow("no digits") << u"beta"_s << QList<quint64> {};
    QTest::newRow("too large") << u"99999999999999999999999.1"_s
                               << QList<quint64> {std::numeric_limits<quint64>::max(), 1};
    QTest::newRow("wide digits are no digits") << u"１.２"_s << QList<quint64> {};
}

void SortKeysTest::version()
{
    QFETCH(QString, text);
    QFETCH(QList<quint64>, key);
    QCOMPARE(VersionSortKey(text), key);
    // 1.9.2 before 1.10.0, as a user reads them.
    QVERIFY(VersionSortKey(u"1.9.2") < VersionSortKey(u"1.10.0"));
}

void SortKeysTest::serialNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalSerial>("key");

    QTest::newRow("grouped") << u"1234-5678-9012"_s << OptionalSerial(u"123456789012"_s);
    QTest::newRow("leading zeros") << u"0007"_s << OptionalSerial(u"7"_s);
    QTest::newRow("zero") << u"0000"_s << OptionalSerial(u""_s);
    QTest::newRow("letters") << u"AB12"_s << OptionalSerial();
    QTest::newRow("only hyphens") << u"--"_s << OptionalSerial();
    QTest::newRow("longer than 64 bits") << QString(30, u'9') << OptionalSerial(QString(30, u'9'));
}

void SortKeysTest::serialNumber()
{
    QFETCH(QString, text);
    QFETCH(OptionalSerial, key);
    QCOMPARE(SerialNumberSortKey(text), key);
}

void SortKeysTest::serialOrder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("order");

    QTest::newRow("9 before 10") << u"9"_s << u"10"_s << -1;
    QTest::newRow("by value, zeros aside") << u"0010"_s << u"9"_s << 1;
    QTest::newRow("equal") << u"12-34"_s << u"1234"_s << 0;
    QTest::newRow("beyond 64 bits") << QString(25, u'9') << u"1"_s + QString(25, u'0') << -1;
}

void SortKeysTest::serialOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, order);
    const int compared
        = CompareSerialNumberKeys(*SerialNumberSortKey(first), *SerialNumberSortKey(second));
    QCOMPARE(compared < 0 ? -1 : compared > 0 ? 1 : 0, order);
}

QTEST_APPLESS_MAIN(SortKeysTest)
#include "tst_sortkeys.moc"
