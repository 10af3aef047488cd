#include "datagramtext.h"

#include <QStringDecoder>

QString DecodeDatagram(QByteArrayView payload)
{
    // A byte order mark is a character of the payload like any other: keep it.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(payload);
    if (utf8.hasError())
        return QString::fromLatin1(payload);
    return text;
}

QByteArray EncodeDatagram(QStringView text)
{
    return text.toUtf8();
}
