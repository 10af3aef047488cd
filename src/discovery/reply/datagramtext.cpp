#include "discovery/reply/datagramtext.h"

#include "discovery/reply/echomessages.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

// UTF-8 is read a piece at a time, so that a payload that is not UTF-8 is given up soon after
// its first wrong byte: Qt reads a wrong byte about thirty times slower than a right one, so
// reading all of a large payload that is not UTF-8 would cost more than everything else. The
// pieces grow, so that a long UTF-8 payload takes few of them.
constexpr qsizetype FirstUtf8Piece = 256;
constexpr qsizetype LargestUtf8Piece = 4096;

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::optional<QString> decodeUtf8(QByteArrayView payload)
{
    // A byte order mark is a character of the payload like any other: keep it.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text(payload.size(), Qt::Uninitialized);
    QChar *const begin = text.data();
    QChar *end = begin;
    qsizetype piece = FirstUtf8Piece;
    for (qsizetype at = 0; at < payload.size(); piece = std::min(2 * piece, LargestUtf8Piece)) {
        // Pieces end before the first byte of a character, so that valid UTF-8 never has one
        // cut in two; in a payload that is not UTF-8 every fault still shows in some piece.
        qsizetype next = std::min(at + piece, payload.size());
        for (int back = 0; back < 3 && next < payload.size() && isContinuationByte(payload[next]);
             ++back)
            --next;
        end = utf8.appendToBuffer(end, payload.sliced(at, next - at));
        if (utf8.hasError())
            return std::nullopt;
        at = next;
    }
    text.truncate(end - begin);
    return text;
}

} // namespace

QString DecodeDatagram(QByteArrayView payload, const CodePage &legacy)
{
    if (std::optional<QString> text = decodeUtf8(payload))
        return *std::move(text);
    return legacy.decode(payload, ReplyKeys);
}

QByteArray EncodeDatagram(QStringView text)
{
    return text.toUtf8();
}
