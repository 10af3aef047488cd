/*
 * Turns bytes of a legacy code page into UTF-16 text by table look-ups. A CodePage holds just a
 * shared pointer to constant tables, fetched when it is made, so decoding changes no state.
 * Latin-1 goes to Qt's own conversion and a page without pairs is read byte by byte. Otherwise one
 * loop tries eight ASCII bytes, a four-byte form, a pair and a single byte, in that order, and the
 * caller's words win over both multi-byte kinds.
 */
#include "discovery/reply/codepage.h"

#include "discovery/reply/codepagetables.h"
#include "discovery/reply/localecodepage.h"

#include <array>
#include <cstring>

namespace {

constexpr char16_t Replacement = 0xFFFD;

bool isDigit(uchar byte)
{
    return byte >= '0' && byte <= '9';
}

bool isFourByteForm(QByteArrayView bytes)
{
    const auto byte = [bytes](qsizetype at) { return uchar(bytes[at]); };
    return bytes.size() >= 4 && byte(0) >= 0x81 && byte(0) != 0xFF && isDigit(byte(1))
        && byte(2) >= 0x81 && byte(2) != 0xFF && isDigit(byte(3));
}

// Writes the character of a four-byte form at `out`, one U+FFFD where the form names none.
char16_t *writeFourByte(const CodePageTables &tables, const uchar *form, char16_t *out)
{
    // Mixed-radix index, the inverse of how readFourBytes() lays out its forms: 81 31 82 33 gives
    // (0 * 10 + 1) * 1260 + 1 * 10 + 3 = 1273. The bytes must have passed isFourByteForm(), or the
    // index could be negative.
    const qsizetype index = ((form[0] - 0x81) * 10 + (form[1] - '0')) * 1260 + (form[2] - 0x81) * 10
        + (form[3] - '0');
    if (index < FourByteBmpCount) {
        *out++ = tables.fourBytes[index];
        return out;
    }
    // Indexes between the table's end and the first supplementary one fall out negative here and
    // read as U+FFFD, as do those past U+10FFFF.
    const qsizetype supplementary = index - FourByteFirstSupplementary;
    if (supplementary >= 0 && supplementary < 0x100000) {
        const char32_t code = char32_t(0x10000 + supplementary);
        *out++ = QChar::highSurrogate(code);
        *out++ = QChar::lowSurrogate(code);
        return out;
    }
    *out++ = Replacement;
    return out;
}

} // namespace

CodePage::CodePage(QByteArrayView name)
    : m_tables(ReadCodePageTables(name.toByteArray()))
{ }

CodePage::CodePage(std::shared_ptr<const CodePageTables> tables)
    : m_tables(std::move(tables))
{ }

CodePage CodePage::latin1()
{
    return CodePage(Latin1Tables());
}

CodePage CodePage::ofEnvironment()
{
    return CodePage(LegacyCodePageOfLocale(LocaleOfEnvironment()));
}

QByteArray CodePage::name() const
{
    return m_tables->name;
}

bool CodePage::isLatin1() const
{
    return m_tables->latin1;
}

QString CodePage::decode(QByteArrayView bytes, std::span<const QLatin1StringView> words) const
{
    const CodePageTables &tables = *m_tables;
    if (tables.latin1)
        return QString::fromLatin1(bytes);

    // One unit per byte is always room enough: a four-byte form gives at most two units, a pair
    // one.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    const auto *in = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    if (tables.pairs.empty()) {
        for (qsizetype at = 0; at < size; ++at)
            begin[at] = tables.single[in[at]];
        return text;
    }

    const bool hasFourBytes = !tables.fourBytes.empty();
    // What a byte after a lead byte may begin, to look at more closely: a word, or GB18030's
    // four-byte form.
    enum : uchar { WordStart = 1, FourByteDigit = 2 };
    // Flags are or-ed, since a word may itself begin with a digit.
    std::array<uchar, 256> closerLook {};
    for (const QLatin1StringView word : words) {
        if (!word.isEmpty())
            closerLook[uchar(word.front().toLatin1())] |= WordStart;
    }
    if (hasFourBytes) {
        for (uchar digit = '0'; digit <= '9'; ++digit)
            closerLook[digit] |= FourByteDigit;
    }
    const auto startsWord = [&](qsizetype at) {
        if (!(closerLook[in[at]] & WordStart))
            return false;
        const QByteArrayView rest = bytes.sliced(at);
        for (const QLatin1StringView word : words) {
            if (rest.startsWith(QByteArrayView(word.data(), word.size())))
                return true;
        }
        return false;
    };

    // On the usual path one branch a character, on whether a pair begins there, so that even
    // random bytes read fast; eight ASCII bytes at a time where an answer has them.
    char16_t *out = begin;
    qsizetype at = 0;
    while (at + 1 < size) {
        if (quint64 eight; at + 8 <= size) {
            // Copied because `in + at` need not be aligned for a 64-bit read.
            std::memcpy(&eight, in + at, 8);
            if ((eight & 0x8080808080808080u) == 0) {
                for (int k = 0; k < 8; ++k)
                    out[k] = in[at + k];
                out += 8;
                at += 8;
                continue;
            }
        }
        const unsigned byte = in[at];
        const unsigned next = in[at + 1];
        // The row of an ASCII byte would be that of byte + 0x80: masked out.
        const char16_t pair = tables.pairs[(byte & 0x7F) << 8 | next] & (0u - (byte >> 7));
        if (Q_UNLIKELY(closerLook[next] != 0 && byte >= 0x80)) {
            // Only the form's second and fourth bytes can be ASCII, so a word can begin only
            // there. The length check in isFourByteForm() comes first and keeps at + 3 inside the
            // input.
            if ((closerLook[next] & FourByteDigit) && isFourByteForm(bytes.sliced(at))
                && !startsWord(at + 1) && !startsWord(at + 3)) {
                out = writeFourByte(tables, in + at, out);
                at += 4;
                continue;
            }
            // The lead byte is read alone, so that the word's first letter is not swallowed as a
            // trail byte. Where there is no pair, the step below does the same.
            if (pair != 0 && startsWord(at + 1)) {
                *out++ = tables.single[byte];
                ++at;
                continue;
            }
        }
        if (pair != 0) {
            *out++ = pair;
            at += 2;
        } else {
            *out++ = tables.single[byte];
            ++at;
        }
    }
    // The loop needs two bytes, so a last one left over is read alone here.
    if (at < size)
        *out++ = tables.single[in[at]];
    text.truncate(out - begin);
    return text;
}
