// One datagram's bytes through the text half of the reply step, in every code page a locale
// can ask for: DecodeDatagram, then ParseEchoReply. Checks what the two promise, on every input
// and in every code page:
//  - a valid UTF-8 payload reads as UTF-8, so that it encodes back to the same bytes; any other
//    payload reads in the code page: one character per byte in Latin-1, and otherwise each
//    stretch between the keys as Qt's own decoder reads it, wherever that decoder finds no
//    fault in it; pure ASCII reads the same either way;
//  - nothing is lost or hidden: no text is longer than its payload, a byte that names nothing
//    shows as U+FFFD, never as a control character the code page merely passes through;
//  - the keys stand where the bytes have them: a key is in the text exactly when it is in the
//    payload, the text is its stretches and keys read one by one, and the text is a device
//    answer exactly when the payload, read one character per byte, is one;
//  - a text without "mac-address: " gives no device, and a device's fields are exactly the
//    pieces between the first occurrences of the keys;
//  - an answer put together from the input's lines gives those lines back, and no device once
//    one of its keys is left out.
#include "discovery/reply/codepage.h"
#include "discovery/reply/datagramtext.h"
#include "discovery/reply/echomessages.h"
#include "discovery/reply/localecodepage.h"
#include "fuzzsupport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>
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

using KeyPlaces = QList<std::pair<qsizetype, QLatin1StringView>>;

// Where the keys stand in the bytes, in order: every occurrence of each.
KeyPlaces keysIn(QByteArrayView payload)
{
    KeyPlaces keys;
    for (qsizetype at = payload.indexOf(':'); at >= 0; at = payload.indexOf(':', at + 1)) {
        for (const QLatin1StringView key : AnswerKeys) {
            const qsizetype keyAt = at + 2 - key.size();
            if (keyAt >= 0
                && payload.sliced(keyAt).startsWith(QByteArrayView(key.data(), key.size())))
                keys.append({keyAt, key});
        }
    }
    return keys;
}

bool isShownCharacter(QChar c)
{
    return c.unicode() != 0x1A && (c.unicode() < 0x80 || c.unicode() > 0x9F);
}

bool isControl(char byte)
{
    return uchar(byte) < 0x20 || byte == 0x7F;
}

// A stretch between keys, read by Qt's decoder: the same, where it finds no fault. (Where it
// holds control bytes, not: ASCII reads as itself, and some of Qt's tables swap those.)
void checkStretch(const CodePage &codePage, QByteArrayView stretch, QStringView text)
{
    FUZZ_REQUIRE(text.size() <= stretch.size());
    FUZZ_REQUIRE(stretch.isEmpty() == text.isEmpty());
    if (std::any_of(stretch.begin(), stretch.end(), isControl))
        return;
    QStringDecoder qt(codePage.name().constData(), QStringDecoder::Flag::Stateless);
    const QString expected = qt.decode(stretch);
    if (!qt.hasError() && std::all_of(expected.begin(), expected.end(), isShownCharacter)
        && !expected.contains(QChar::ReplacementCharacter))
        FUZZ_REQUIRE(text == expected);
}

void checkDecoding(const CodePage &codePage, QByteArrayView payload, const KeyPlaces &keys,
                   const QString &text)
{
    if (isAscii(payload))
        FUZZ_REQUIRE(text == QString::fromLatin1(payload));
    if (isWellFormedUtf8(payload)) {
        FUZZ_REQUIRE(EncodeDatagram(text) == payload);
        FUZZ_REQUIRE(text.size() <= payload.size());
        return;
    }
    if (codePage.isLatin1()) {
        FUZZ_REQUIRE(text.size() == payload.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            FUZZ_REQUIRE(text[i].unicode() == static_cast<unsigned char>(payload[i]));
        return;
    }

    FUZZ_REQUIRE(text.size() <= payload.size());
    FUZZ_REQUIRE(std::none_of(text.begin(), text.end(),
                              [](QChar c) { return c.unicode() >= 0x80 && c.unicode() <= 0x9F; }));
    FUZZ_REQUIRE(text.count(QChar(0x1A)) <= payload.count('\x1A'));
    for (const QLatin1StringView key : AnswerKeys)
        FUZZ_REQUIRE(text.contains(key)
                     == payload.contains(QByteArrayView(key.data(), key.size())));

    // The stretches between the keys, each read alone, and the keys, make the text.
    qsizetype at = 0;
    QStringView rest(text);
    const auto takeStretch = [&](qsizetype end) {
        const QByteArrayView stretch = payload.sliced(at, end - at);
        const QString alone = codePage.decode(stretch);
        FUZZ_REQUIRE(rest.startsWith(alone));
        checkStretch(codePage, stretch, alone);
        rest = rest.sliced(alone.size());
    };
    for (const auto &[keyAt, key] : keys) {
        takeStretch(keyAt);
        FUZZ_REQUIRE(rest.startsWith(key));
        rest = rest.sliced(key.size());
        at = keyAt + key.size();
    }
    takeStretch(payload.size());
    FUZZ_REQUIRE(rest.isEmpty());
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

// Every code page a locale can ask for, and Latin-1, where a code page is not available.
const QList<CodePage> &codePages()
{
    static const QList<CodePage> all = [] {
        QList<CodePage> codePages = {CodePage::latin1()};
        for (const QByteArray &name : LegacyCodePages())
            codePages.append(CodePage(name));
        return codePages;
    }();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MakeQtWarningsFatal(); // a code page that is not available ends the run
    codePages();
    FUZZ_REQUIRE(!ParseEchoReply(EchoRequest()));
    FUZZ_REQUIRE(EncodeDatagram(EchoRequest()).size() == 21);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView payload(data, qsizetype(size));
    // Whether the keys make a device answer does not depend on how the bytes between them read.
    const bool isAnswer = ParseEchoReply(QString::fromLatin1(payload)).has_value();
    const KeyPlaces keys = keysIn(payload);
    for (const CodePage &codePage : codePages()) {
        const QString text = DecodeDatagram(payload, codePage);
        checkDecoding(codePage, payload, keys, text);
        FUZZ_REQUIRE(ParseEchoReply(text).has_value() == isAnswer);
        checkParse(text);
        checkAssembledAnswer(text);
    }
    return 0;
}
