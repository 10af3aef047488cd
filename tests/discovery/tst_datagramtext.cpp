/*
 * Checks the conversion between datagram bytes and text: a payload that is valid UTF-8 is decoded
 * as such, and the malformed ones here are read as Latin-1, where each byte becomes the character
 * of the same number.
 */
#include "datagramtext.h"

#include <QTest>

using namespace Qt::StringLiterals;

class DatagramTextTest : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void encodeRequest();
};

void DatagramTextTest::decode_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ASCII with line breaks") << QByteArray("mac-address: m\r\nsw-version: s\n")
                                            << u"mac-address: m\r\nsw-version: s\n"_s;
    // The length 4 is given because the constructor would otherwise stop at the first zero byte.
    QTest::newRow("zero bytes are kept") << QByteArray("a\0b\0", 4) << u"a\u0000b\u0000"_s;
    QTest::newRow("valid UTF-8") << QByteArray("description: Gerät 设备")
                                 << u"description: Gerät 设备"_s;
    QTest::newRow("byte order mark is kept") << QByteArray("\xEF\xBB\xBFx") << u"\uFEFFx"_s;
    // C3 opens a two-byte sequence that 28 cannot continue, so these bytes become Ã, ( and ÿ.
    QTest::newRow("invalid UTF-8 reads byte by byte")
        << QByteArray("d: \xC3\x28\xFF") << QString::fromLatin1("d: \xC3\x28\xFF");
    // E8 announces three bytes, but only AE follows.
    QTest::newRow("truncated UTF-8 sequence at the end")
        << QByteArray("abc\xE8\xAE") << QString::fromLatin1("abc\xE8\xAE");
    QTest::newRow("Latin-1 text") << QByteArray("caf\xE9") << u"café"_s;
}

void DatagramTextTest::decode()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, expected);
    const QString text = DecodeDatagram(payload);
    QCOMPARE(text, expected);
}

void DatagramTextTest::encodeRequest()
{
    QCOMPARE(EncodeDatagram(u"hip/1.0\nrequest: echo"_s), QByteArray("hip/1.0\nrequest: echo"));
}

QTEST_APPLESS_MAIN(DatagramTextTest)
#include "tst_datagramtext.moc"
