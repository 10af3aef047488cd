#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Consecutive IPv4 addresses, both ends included, in host byte order.
struct AddressSpan
{
    quint32 first = 0;
    quint32 last = 0;

    quint64 size() const { return quint64(last) - first + 1; }
    bool contains(quint32 address) const { return address >= first && address <= last; }
    friend bool operator==(const AddressSpan &, const AddressSpan &) = default;
};

// Where requests go beyond the attached networks: an address (a host's, or a directed
// broadcast), the host addresses of a block in CIDR notation, or a range of addresses.
struct ScanTarget
{
    QString text; // as the user wrote it, trimmed
    AddressSpan addresses;
    friend bool operator==(const ScanTarget &, const ScanTarget &) = default;
};

// A message quotes an entry in at most this many characters, every hidden character written
// out (ShortVisibleText: \x1B, \u202E): the entry may come from a file of any size and
// content, and the message goes to a dialog or a terminal.
inline constexpr qsizetype QuotedEntryLength = 60;

// The targets read from a text, or why one of them is none.
struct ParsedTargets
{
    QList<ScanTarget> targets;
    // Names the entry (quoted in QuotedEntryLength characters at most, a longer one with its
    // length too) and why; empty when every entry is a target.
    QString errorText;

    bool ok() const { return errorText.isEmpty(); }
};

// One target holds at most this many addresses, one scan at most this many in all: a /16,
// and sixteen of them.
inline constexpr quint64 MaxTargetAddresses = 65'536;
inline constexpr quint64 MaxScanAddresses = 1'048'576;

// Reads one target: "10.20.5.255", "10.20.0.0/22" (for a /30 or larger block its host
// addresses, its network and broadcast addresses left out; a /31 both, a /32 its one; an
// address inside the block stands for the block) or "10.20.0.10-10.20.0.99". Refuses text that is
// no target, a block or range larger than MaxTargetAddresses, and addresses that no device can
// have: 0.0.0.0/8, loopback, link-local, multicast and the reserved 240.0.0.0/4, the limited
// broadcast among them.
ParsedTargets ParseTarget(QStringView text);

// Reads targets separated by commas or line breaks, in their order; blanks around an entry
// and empty entries are skipped. Refuses the whole text where any entry is no target, or where the
// targets together hold more than MaxScanAddresses.
ParsedTargets ParseTargets(QStringView text);

// The targets as one text, comma-separated, in the form they were written.
QString TargetsText(const QList<ScanTarget> &targets);

// The addresses to ask: every address of the targets once, in ascending order, without those
// inside `reached` (the networks that the broadcast reaches already).
QList<AddressSpan> AddressesToAsk(const QList<ScanTarget> &targets,
                                  const QList<AddressSpan> &reached);

// The count of addresses in spans that do not overlap.
quint64 AddressCount(const QList<AddressSpan> &spans);

// The span of the IPv4 network that holds `address` with a prefix of `prefixLength` bits.
AddressSpan NetworkSpan(quint32 address, int prefixLength);
