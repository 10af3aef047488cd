// One datagram's bytes through the text half of the reply step: DecodeDatagram, then
// ParseEchoReply. Checks what the two promise, on every input:
//  - a valid UTF-8 payload reads as UTF-8, so that it encodes back to the same bytes, and any
//    other payload reads one character per byte; pure ASCII reads the same either way;
//  - a text without "mac-address: " gives no device, and a device's fields are exactly the
//    pieces between the first occurrences of the keys;
//  - an answer put together from the input's lines gives those lines back, and no device once
//    one of its keys is left out.
#include "datagramtext.h"
#include "echomessages.h"
#include "fuzzsupport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Well-formed UTF-8 as RFC 3629 has it: shortest forms only, no surrogates, nothing beyond
// U+10FFFF. Written out here so that the check does not lean on the decoder it checks.
bool isWellFormedUtf8(QByteArrayView bytes)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        qsizetype length = 0;
        char32_t lowest = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            lowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            lowest = 0x10000;
        } else {
            return false;
        }
        if (i + length > bytes.size())
            return false;
        char32_t code = lead & (0x7F >> length);
        for (qsizetype k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void checkDecoding(QByteArrayView payload, const QString &text)
{
    if (isWellFormedUtf8(payload)) {
        FUZZ_REQUIRE(EncodeDatagram(text) == payload);
        FUZZ_REQUIRE(text.size() <= payload.size());
    } else {
        FUZZ_REQUIRE(text.size() == payload.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            FUZZ_REQUIRE(text[i].unicode() == static_cast<unsigned char>(payload[i]));
    }
    if (isAscii(payload))
        FUZZ_REQUIRE(text == QString::fromLatin1(payload));
}

void checkParse(QStringView text)
{
    const std::optional<DeviceRecord> record = ParseEchoReply(text);
    if (!text.contains(AnswerKeys[0])) {
        FUZZ_REQUIRE(!record);
        return;
    }
    if (!record)
        return;

    // Each value runs from the end of its key to the first occurrence of the next key; the
    // description runs to the end of the text.
    const QStringView values[] = {record->macAddress, record->swVersion, record->serialNumber};
    for (std::size_t k = 0; k < std::size(values); ++k) {
        const qsizetype keyAt = text.indexOf(AnswerKeys[k]);
        FUZZ_REQUIRE(keyAt >= 0);
        const qsizetype valueAt = keyAt + AnswerKeys[k].size();
        FUZZ_REQUIRE(text.sliced(valueAt).startsWith(values[k]));
        FUZZ_REQUIRE(text.indexOf(AnswerKeys[k + 1]) == valueAt + values[k].size());
    }
    const qsizetype descriptionAt = text.indexOf(AnswerKeys[4]);
    FUZZ_REQUIRE(descriptionAt >= 0);
    FUZZ_REQUIRE(text.sliced(descriptionAt + AnswerKeys[4].size()) == record->description);
}

QString joined(QStringView first, QStringView second)
{
    QString text = first.toString();
    text.append(second);
    return text;
}

bool containsAnyKey(QStringView text)
{
    return std::any_of(AnswerKeys.begin(), AnswerKeys.end(),
                       [text](QLatin1StringView key) { return text.contains(key); });
}

// An answer made of the first five lines of the text as values, separated by one of the ways
// devices end a line. As long as no value (with the separator after it) holds a key, the keys
// stand exactly where they were put, and the values must come back with the separator.
void checkAssembledAnswer(const QString &text)
{
    QList<QStringView> lines = QStringView(text).split(u'\n');
    const QStringView separators[] = {u"\n", u"\r\n", u" ", u""};
    const QStringView separator = separators[lines.size() % std::size(separators)];
    lines.resize(AnswerKeys.size());

    for (std::size_t k = 0; k < AnswerKeys.size(); ++k) {
        const bool last = k + 1 == AnswerKeys.size();
        if (containsAnyKey(lines[k]) || (!last && containsAnyKey(joined(lines[k], separator))))
            return;
    }
    const auto assemble = [&](std::size_t leftOut) {
        QString answer;
        for (std::size_t k = 0; k < AnswerKeys.size(); ++k) {
            if (k != 0)
                answer += separator;
            if (k != leftOut)
                answer += AnswerKeys[k];
            answer += lines[k];
        }
        return answer;
    };

    const std::optional<DeviceRecord> record = ParseEchoReply(assemble(AnswerKeys.size()));
    FUZZ_REQUIRE(record);
    FUZZ_REQUIRE(record->macAddress == joined(lines[0], separator));
    FUZZ_REQUIRE(record->swVersion == joined(lines[1], separator));
    FUZZ_REQUIRE(record->serialNumber == joined(lines[2], separator));
    FUZZ_REQUIRE(record->description == lines[4]);

    for (std::size_t leftOut = 0; leftOut < AnswerKeys.size(); ++leftOut) {
        const QString answer = assemble(leftOut);
        // Joining two values may spell the missing key after all.
        if (!answer.contains(AnswerKeys[leftOut]))
            FUZZ_REQUIRE(!ParseEchoReply(answer));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MakeQtWarningsFatal();
    FUZZ_REQUIRE(!ParseEchoReply(EchoRequest()));
    FUZZ_REQUIRE(EncodeDatagram(EchoRequest()).size() == 21);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView payload(data, qsizetype(size));
    const QString text = DecodeDatagram(payload);
    checkDecoding(payload, text);
    checkParse(text);
    checkAssembledAnswer(text);
    return 0;
}
