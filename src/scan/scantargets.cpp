/*
 * Turns typed targets into spans of IPv4 addresses and works out which of them are left to ask. A
 * text is split into entries, and each entry becomes one span that is checked for its size and
 * then against the reserved spans; the first refusal ends the parsing with an error text and no
 * targets. Spans include both ends, so counts and the step past an end are widened to 64 bits
 * where they could overflow. Spans are sorted and joined before they are counted against the
 * scan's limit or cut by the reached networks, because both steps rely on spans that do not
 * overlap.
 */
#include "scan/scantargets.h"

#include "table/celltext.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

struct Reserved
{
    AddressSpan span;
    const char *why;
};

// Addresses that no request may go to, with the reason the user is given.
const std::array<Reserved, 5> ReservedSpans {{
    {NetworkSpan(0x00000000, 8), "addresses in 0.0.0.0/8 name no host"},
    {NetworkSpan(0x7f000000, 8), "loopback addresses never leave this machine"},
    {NetworkSpan(0xa9fe0000, 16),
     "link-local addresses are never routed; the broadcast reaches the attached links"},
    {NetworkSpan(0xe0000000, 4), "multicast addresses are no devices"},
    {NetworkSpan(0xf0000000, 4),
     "addresses in 240.0.0.0/4 (255.255.255.255 among them) are "
     "reserved; the broadcast goes out through every network anyway"},
}};

// The locale is fixed, so messages read 65,536 whatever the system's settings.
QString number(quint64 value)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(value);
}

ParsedTargets refusal(QStringView text, const QString &why)
{
    QString quoted = u'\'' + ShortVisibleText(text, QuotedEntryLength) + u'\'';
    // Compares the raw length: an entry that was shortened only because its escapes made it longer
    // gets no character count.
    if (text.size() > QuotedEntryLength)
        quoted += u" (%1 characters)"_s.arg(number(quint64(text.size())));
    return {{}, quoted + u": "_s + why};
}

// A dotted quad of four decimal parts, each 0 to 255 without leading zeros (which some systems
// read as octal).
std::optional<quint32> parseAddress(QStringView text)
{
    static const QRegularExpression pattern(
        u"^(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})$"_s);
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    quint32 address = 0;
    for (int part = 1; part <= 4; ++part) {
        const uint value = match.capturedView(part).toUInt();
        // The pattern admits up to three digits, so 256 to 999 get this far and are refused here.
        if (value > 255)
            return std::nullopt;
        address = address << 8 | value;
    }
    return address;
}

QString addressText(quint32 address)
{
    return u"%1.%2.%3.%4"_s.arg(address >> 24)
        .arg(address >> 16 & 0xff)
        .arg(address >> 8 & 0xff)
        .arg(address & 0xff);
}

// The spans sorted, with those that overlap or touch joined.
QList<AddressSpan> joined(QList<AddressSpan> spans)
{
    // Once sorted by first address, a span can only overlap or touch the last one in the result,
    // so one pass is enough.
    std::sort(spans.begin(), spans.end(),
              [](const AddressSpan &a, const AddressSpan &b) { return a.first < b.first; });
    QList<AddressSpan> result;
    for (const AddressSpan &span : spans) {
        if (!result.isEmpty() && quint64(span.first) <= quint64(result.last().last) + 1)
            result.last().last = std::max(result.last().last, span.last);
        else
            result.append(span);
    }
    return result;
}

} // namespace

AddressSpan NetworkSpan(quint32 address, int prefixLength)
{
    const quint32 mask = prefixLength <= 0 ? 0 : ~quint32(0) << (32 - std::min(prefixLength, 32));
    return {address & mask, (address & mask) | ~mask};
}

ParsedTargets ParseTarget(QStringView text)
{
    const QStringView target = text.trimmed();
    if (target.isEmpty())
        return refusal(target, u"an empty entry is no target"_s);
    AddressSpan span;
    // The slash is looked for before the dash, so an entry with both is read as a block. Blanks
    // beside the slash are refused, while those beside a dash are trimmed.
    if (const qsizetype slash = target.indexOf(u'/'); slash >= 0) {
        const std::optional<quint32> address = parseAddress(target.first(slash));
        const QStringView prefixText = target.sliced(slash + 1);
        static const QRegularExpression digits(u"^(0|[1-9][0-9]?)$"_s);
        if (!address || !digits.match(prefixText.toString()).hasMatch() || prefixText.toInt() > 32)
            return refusal(target,
                           u"no block: write an address, a slash and a prefix length "
                           u"from 0 to 32, such as 10.20.0.0/22"_s);
        const int prefix = prefixText.toInt();
        span = NetworkSpan(*address, prefix);
        // Counted with the network and broadcast addresses still in: a /16 holds exactly 65,536
        // and passes, a /15 is refused.
        if (span.size() > MaxTargetAddresses)
            return refusal(target,
                           u"the block holds %1 addresses; a target holds at most %2 "
                           u"(a /16)"_s.arg(number(span.size()), number(MaxTargetAddresses)));
        // The network and broadcast addresses of a block with hosts are nobody's.
        if (prefix <= 30) {
            // A /30 keeps two of its four addresses. A /31 treated this way would end before it
            // starts.
            ++span.first;
            --span.last;
        }
    } else if (const qsizetype dash = target.indexOf(u'-'); dash >= 0) {
        const std::optional<quint32> first = parseAddress(target.first(dash).trimmed());
        const std::optional<quint32> last = parseAddress(target.sliced(dash + 1).trimmed());
        if (!first || !last)
            return refusal(target,
                           u"no range: write two addresses joined by a dash, such as "
                           u"10.20.0.10-10.20.0.99"_s);
        // Must come before size(), whose unsigned subtraction gives 0 or a huge count for a
        // reversed range.
        if (*last < *first)
            return refusal(target, u"the range ends before it starts"_s);
        span = {*first, *last};
        if (span.size() > MaxTargetAddresses)
            return refusal(target,
                           u"the range holds %1 addresses; a target holds at most %2"_s.arg(
                               number(span.size()), number(MaxTargetAddresses)));
    } else {
        const std::optional<quint32> address = parseAddress(target);
        if (!address)
            return refusal(target,
                           u"no IPv4 address, block (10.20.0.0/22) or range "
                           u"(10.20.0.10-10.20.0.99)"_s);
        span = {*address, *address};
    }
    for (const Reserved &reserved : ReservedSpans) {
        if (span.first <= reserved.span.last && reserved.span.first <= span.last) {
            const quint32 inside = std::max(span.first, reserved.span.first);
            const QString what
                = span.size() == 1 ? QString() : u"it holds %1, and "_s.arg(addressText(inside));
            return refusal(target, what + QString::fromLatin1(reserved.why));
        }
    }
    return {{ScanTarget {target.toString(), span}}, {}};
}

ParsedTargets ParseTargets(QStringView text)
{
    static const QRegularExpression separators(u"[,\\n\\r]"_s);
    ParsedTargets parsed;
    QList<AddressSpan> spans;
    for (const QStringView entry : text.split(separators, Qt::SkipEmptyParts)) {
        if (entry.trimmed().isEmpty())
            continue;
        ParsedTargets one = ParseTarget(entry);
        if (!one.ok())
            return one;
        parsed.targets.append(one.targets);
        // A result without an error holds exactly one target.
        spans.append(one.targets.constFirst().addresses);
    }
    // Joined first, so that addresses named by several entries count once towards the limit.
    if (const quint64 count = AddressCount(joined(spans)); count > MaxScanAddresses)
        return {{},
                u"the targets hold %1 addresses; one scan asks at most %2"_s.arg(
                    number(count), number(MaxScanAddresses))};
    return parsed;
}

QString TargetsText(const QList<ScanTarget> &targets)
{
    QStringList texts;
    for (const ScanTarget &target : targets)
        texts.append(target.text);
    return texts.join(u", "_s);
}

QList<AddressSpan> AddressesToAsk(const QList<ScanTarget> &targets,
                                  const QList<AddressSpan> &reached)
{
    QList<AddressSpan> wanted;
    for (const ScanTarget &target : targets)
        wanted.append(target.addresses);
    // With both lists sorted and joined, the cuts meet a span from left to right, and whatever
    // lies before a cut is final.
    const QList<AddressSpan> left = joined(reached);
    QList<AddressSpan> result;
    for (AddressSpan span : joined(wanted)) {
        bool gone = false;
        for (const AddressSpan &cut : left) {
            if (cut.last < span.first || cut.first > span.last)
                continue;
            // From a span 10 to 50, a cut 20 to 30 leaves 10 to 19 here, and the rest goes on from
            // 31 to meet the next cut.
            if (cut.first > span.first)
                result.append({span.first, cut.first - 1});
            if (cut.last >= span.last) {
                gone = true;
                break;
            }
            // Cannot wrap: the cut ends before the span does.
            span.first = cut.last + 1;
        }
        if (!gone)
            result.append(span);
    }
    return result;
}

quint64 AddressCount(const QList<AddressSpan> &spans)
{
    quint64 count = 0;
    for (const AddressSpan &span : spans)
        count += span.size();
    return count;
}
