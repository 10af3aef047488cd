// The targets a user writes (--target, the window's kept file), from any bytes read as UTF-8,
// through ParseTargets and ParseTarget, and the quoting of an entry in their messages
// (ShortVisibleText). Checks what they promise, on every input:
//  - a refusal holds no target, and its message is short and holds no hidden character, however
//    long the entry and whatever it holds;
//  - every target read is one target as written (trimmed; in a list, without a separator),
//    reads alone to the same addresses, holds at most MaxTargetAddresses of them and no address
//    that no device can have; together they hold at most MaxScanAddresses, one target for each
//    entry;
//  - the targets written out (TargetsText) read back the same;
//  - ShortVisibleText keeps to its room and escapes whole: the text as VisibleText writes it
//    where that fits, otherwise the start of that and an ellipsis.
#include "fuzzsupport.h"
#include "scan/scantargets.h"
#include "table/celltext.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

// The quoted entry, the longest reason (a range into a reserved block) and an entry's length.
constexpr qsizetype LongestMessage = 400;

bool holdsHiddenCharacter(QStringView text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return IsHiddenCharacter(c.unicode()); });
}

// Written out here, apart from the parser's own list: 0.0.0.0/8, loopback, link-local,
// multicast and 240.0.0.0/4.
constexpr AddressSpan Reserved[] = {
    {0x00000000, 0x00ffffff},
    {0x7f000000, 0x7fffffff},
    {0xa9fe0000, 0xa9feffff},
    {0xe0000000, 0xffffffff},
};

bool holdsReserved(const AddressSpan &span)
{
    return std::any_of(std::begin(Reserved), std::end(Reserved), [&](const AddressSpan &reserved) {
        return span.first <= reserved.last && reserved.first <= span.last;
    });
}

void checkRefusal(const ParsedTargets &parsed)
{
    FUZZ_REQUIRE(parsed.targets.isEmpty());
    FUZZ_REQUIRE(parsed.errorText.size() <= LongestMessage);
    FUZZ_REQUIRE(!holdsHiddenCharacter(parsed.errorText));
}

// `inList`: read by ParseTargets, which splits the entries apart first; ParseTarget alone
// reads any text as one entry.
void checkTarget(const ScanTarget &target, bool inList)
{
    FUZZ_REQUIRE(!target.text.isEmpty() && target.text == target.text.trimmed());
    if (inList)
        FUZZ_REQUIRE(!target.text.contains(u',') && !target.text.contains(u'\n')
                     && !target.text.contains(u'\r'));
    FUZZ_REQUIRE(target.addresses.first <= target.addresses.last);
    FUZZ_REQUIRE(target.addresses.size() <= MaxTargetAddresses);
    const ParsedTargets alone = ParseTarget(target.text);
    FUZZ_REQUIRE(alone.ok() && alone.targets.size() == 1);
    FUZZ_REQUIRE(alone.targets.constFirst() == target);
    FUZZ_REQUIRE(!holdsReserved(target.addresses));
}

void checkShortVisibleText(QStringView text, qsizetype room)
{
    const QString shown = ShortVisibleText(text, room);
    const QString visible = VisibleText(text, KeptControls::None, Backslashes::Escaped);
    FUZZ_REQUIRE(shown.size() <= room);
    FUZZ_REQUIRE(!holdsHiddenCharacter(shown));
    if (visible.size() <= room) {
        FUZZ_REQUIRE(shown == visible);
        return;
    }
    FUZZ_REQUIRE(shown.endsWith(u'\u2026'));
    FUZZ_REQUIRE(visible.startsWith(QStringView(shown).chopped(1)));
    // Escapes whole: what is kept is the text of the first characters, each written out alone
    // (a surrogate is never hidden, so a pair reads as its two halves).
    const QStringView kept = QStringView(shown).chopped(1);
    QString start;
    for (qsizetype at = 0; at < text.size() && start.size() < kept.size(); ++at)
        start += VisibleText(text.sliced(at, 1), KeptControls::None, Backslashes::Escaped);
    FUZZ_REQUIRE(start == kept);
    FUZZ_REQUIRE(kept.isEmpty() || !kept.back().isHighSurrogate());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MakeQtWarningsFatal();
    FUZZ_REQUIRE(ParseTargets(u"10.20.0.0/22, 10.30.5.255"_s).targets.size() == 2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const ParsedTargets parsed = ParseTargets(text);
    FUZZ_REQUIRE(parsed.ok() == parsed.errorText.isEmpty());
    if (!parsed.ok()) {
        checkRefusal(parsed);
    } else {
        qsizetype entries = 0;
        for (const QStringView entry : QStringView(text).split(u','))
            for (const QStringView line : entry.split(u'\n'))
                for (const QStringView part : line.split(u'\r'))
                    entries += part.trimmed().isEmpty() ? 0 : 1;
        FUZZ_REQUIRE(parsed.targets.size() == entries);
        QList<AddressSpan> spans;
        for (const ScanTarget &target : parsed.targets) {
            checkTarget(target, true);
            spans.append(target.addresses);
        }
        FUZZ_REQUIRE(AddressCount(AddressesToAsk(parsed.targets, {})) <= MaxScanAddresses);
        FUZZ_REQUIRE(ParseTargets(TargetsText(parsed.targets)).targets == parsed.targets);
    }

    const ParsedTargets one = ParseTarget(text);
    FUZZ_REQUIRE(one.ok() == one.errorText.isEmpty());
    if (one.ok()) {
        FUZZ_REQUIRE(one.targets.size() == 1);
        checkTarget(one.targets.constFirst(), false);
    } else {
        checkRefusal(one);
    }

    checkShortVisibleText(text, size == 0 ? 1 : 1 + data[0] % 100);
    return 0;
}
