#include "discovery/reply/echomessages.h"

#include <QLatin1StringView>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1StringView MacKey = ReplyKeys[0];
constexpr QLatin1StringView SwVersionKey = ReplyKeys[1];
constexpr QLatin1StringView SerialNumberKey = ReplyKeys[2];
constexpr QLatin1StringView DisplayKey = ReplyKeys[3];
constexpr QLatin1StringView DescriptionKey = ReplyKeys[4];

// The value after the key at keyAt, up to endAt, where the key that ends it begins.
// Positions are full-width, so keys far into a long answer are cut like any other.
std::optional<QString> valueBetween(QStringView text, qsizetype keyAt, QLatin1StringView key,
                                    qsizetype endAt)
{
    if (keyAt < 0 || endAt < 0)
        return std::nullopt;
    const qsizetype start = keyAt + key.size();
    const qsizetype length = endAt - start;
    if (length < 0)
        return std::nullopt;
    return text.sliced(start, length).toString();
}

} // namespace

QString EchoRequest()
{
    return u"hip/1.0\nrequest: echo"_s;
}

std::optional<DeviceRecord> ParseEchoReply(QStringView reply)
{
    // Every key is searched from the start of the text, independently of the others.
    const qsizetype macAt = reply.indexOf(MacKey);
    if (reply.isEmpty() || macAt < 0)
        return std::nullopt;

    const qsizetype swVersionAt = reply.indexOf(SwVersionKey);
    const qsizetype serialNumberAt = reply.indexOf(SerialNumberKey);
    const qsizetype displayAt = reply.indexOf(DisplayKey);
    const qsizetype descriptionAt = reply.indexOf(DescriptionKey);

    auto macAddress = valueBetween(reply, macAt, MacKey, swVersionAt);
    auto swVersion = valueBetween(reply, swVersionAt, SwVersionKey, serialNumberAt);
    auto serialNumber = valueBetween(reply, serialNumberAt, SerialNumberKey, displayAt);
    if (!macAddress || !swVersion || !serialNumber || descriptionAt < 0)
        return std::nullopt;

    return DeviceRecord {
        .macAddress = *std::move(macAddress),
        .swVersion = *std::move(swVersion),
        .serialNumber = *std::move(serialNumber),
        .description = reply.sliced(descriptionAt + DescriptionKey.size()).toString(),
    };
}
