#include "discovery/reply/codepagetables.h"

#include <QList>
#include <QStringDecoder>
#include <QStringView>
#include <QtDebug>

namespace {

constexpr char16_t Replacement = 0xFFFD;
constexpr qsizetype PairCount = 128 * 256;

// Whether what Qt's decoder gave for a byte from 0x80 up, or for a pair, is a character to show:
// not its replacement character nor the substitute some of its tables give (U+001A), and not a
// control character (a code page's unassigned places often just pass through as U+0080-U+009F).
bool isShown(char16_t c)
{
    return c != Replacement && c != 0x1A && (c < 0x80 || c > 0x9F) && !QChar::isSurrogate(c);
}

// Reads many short byte sequences in one call: each is followed by a line feed, which ends any
// character the decoder still waits to complete, and which no code page here takes into a
// character. Calls `take` with the index of each sequence and what it read as; false, and no
// call, where the line feeds did not come out one for each sequence.
template<typename Take>
bool decodeEach(QStringDecoder &decoder, qsizetype count, const QByteArray &joined, Take take)
{
    const QString text = decoder.decode(joined);
    if (text.count(u'\n') != count || (count > 0 && !text.endsWith(u'\n')))
        return false;
    QStringView rest(text);
    for (qsizetype index = 0; index < count; ++index) {
        const qsizetype end = rest.indexOf(u'\n');
        take(index, rest.first(end));
        rest = rest.sliced(end + 1);
    }
    return true;
}

bool readSingles(QStringDecoder &decoder, CodePageTables &tables)
{
    // ASCII reads as itself, as answers need, in every code page: some of Qt's tables swap
    // control characters about (IBM's Shift_JIS reads 0x7F as U+001A).
    for (int byte = 0; byte < 0x80; ++byte)
        tables.single[byte] = char16_t(byte);
    QByteArray joined;
    for (int byte = 0x80; byte < 256; ++byte)
        joined.append(char(byte)).append('\n');
    return decodeEach(decoder, 128, joined, [&](qsizetype index, QStringView text) {
        const bool shown = text.size() == 1 && isShown(text.front().unicode());
        tables.single[0x80 + index] = shown ? text.front().unicode() : Replacement;
    });
}

bool readPairs(QStringDecoder &decoder, CodePageTables &tables)
{
    // Lead bytes are those that read as nothing alone; trail bytes are 0x40 and up in every
    // double-byte code page (GB18030's 0x30-0x39 begin its four-byte forms).
    constexpr int FirstTrail = 0x40;
    constexpr int Trails = 256 - FirstTrail;
    QList<int> leads;
    for (int lead = 0x80; lead < 256; ++lead) {
        if (tables.single[lead] == Replacement)
            leads.append(lead);
    }
    QByteArray joined;
    joined.reserve(leads.size() * Trails * 3);
    for (const int lead : leads) {
        for (int trail = FirstTrail; trail < 256; ++trail)
            joined.append(char(lead)).append(char(trail)).append('\n');
    }
    tables.pairs.assign(PairCount, 0);
    bool any = false;
    const bool read = decodeEach(
        decoder, leads.size() * Trails, joined, [&](qsizetype index, QStringView text) {
            if (text.size() != 1 || !isShown(text.front().unicode()))
                return;
            const int lead = leads[index / Trails];
            const int trail = FirstTrail + int(index % Trails);
            tables.pairs[(lead - 0x80) * 256 + trail] = text.front().unicode();
            any = true;
        });
    if (!any)
        tables.pairs.clear();
    return read;
}

void readFourBytes(QStringDecoder &decoder, CodePageTables &tables)
{
    if (QString(decoder.decode(QByteArrayView("\x81\x30\x81\x30"))) != u"\u0080")
        return;
    QByteArray forms;
    forms.reserve(FourByteBmpCount * 4);
    for (qsizetype index = 0; index < FourByteBmpCount; ++index) {
        forms.append(char(0x81 + index / 12600)).append(char('0' + index / 1260 % 10));
        forms.append(char(0x81 + index / 10 % 126)).append(char('0' + index % 10));
    }
    const QString text = decoder.decode(forms);
    // One character for every form, or the forms are not what they seem.
    if (text.size() != FourByteBmpCount)
        return;
    tables.fourBytes.assign(text.utf16(), text.utf16() + text.size());
    for (char16_t &c : tables.fourBytes) {
        if (!isShown(c))
            c = Replacement;
    }
}

} // namespace

std::shared_ptr<const CodePageTables> Latin1Tables()
{
    static const auto tables = [] {
        auto latin1 = std::make_shared<CodePageTables>();
        latin1->name = "ISO-8859-1";
        latin1->latin1 = true;
        for (int byte = 0; byte < 256; ++byte)
            latin1->single[byte] = char16_t(byte);
        return latin1;
    }();
    return tables;
}

std::shared_ptr<const CodePageTables> ReadCodePageTables(const QByteArray &name)
{
    if (QStringConverter::encodingForName(name.constData()) == QStringConverter::Latin1)
        return Latin1Tables();
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    auto tables = std::make_shared<CodePageTables>();
    tables->name = name;
    // Qt's built-in decoders other than Latin-1 read Unicode: none of them is a code page.
    const bool builtIn = QStringConverter::encodingForName(name.constData()).has_value();
    if (!decoder.isValid() || builtIn || !readSingles(decoder, *tables)
        || !readPairs(decoder, *tables)) {
        qWarning("No decoder for the code page %s: answers that are not UTF-8 read as Latin-1",
                 name.constData());
        return Latin1Tables();
    }
    if (!tables->pairs.empty())
        readFourBytes(decoder, *tables);
    return tables;
}
