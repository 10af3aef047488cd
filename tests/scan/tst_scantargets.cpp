/*
 * Checks how scan targets written as text become spans of IPv4 addresses, and which of those
 * addresses are left to ask. ParseTarget reads one entry, ParseTargets a list parted by commas or
 * line breaks; a refusal gives an error text and no targets. AddressesToAsk then joins the
 * targets' spans, takes out the spans given as reached and returns the rest sorted. A span holds
 * its first and last address, both included.
 */
#include "scan/scantargets.h"

#include <QHostAddress>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

quint32 ip(const char *text)
{
    return QHostAddress(QString::fromLatin1(text)).toIPv4Address();
}

AddressSpan span(const char *first, const char *last)
{
    return {ip(first), ip(last)};
}

} // namespace

// Must stand at global scope, outside the anonymous namespace, for addColumn and QFETCH to carry
// an AddressSpan.
Q_DECLARE_METATYPE(AddressSpan)

class ScanTargetsTest : public QObject
{
    Q_OBJECT

private slots:
    void target_data();
    void target();
    void refused_data();
    void refused();
    void list_data();
    void list();
    void addressesToAsk_data();
    void addressesToAsk();
};

void ScanTargetsTest::target_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<AddressSpan>("addresses");

    QTest::newRow("an address") << u"10.20.5.7"_s << span("10.20.5.7", "10.20.5.7");
    // Written without a prefix, nothing marks the address as a broadcast, so it is kept.
    QTest::newRow("a directed broadcast") << u"10.20.5.255"_s << span("10.20.5.255", "10.20.5.255");
    QTest::newRow("blanks around it") << u"  10.20.5.7\t"_s << span("10.20.5.7", "10.20.5.7");
    QTest::newRow("a /22 without its network and broadcast")
        << u"10.20.0.0/22"_s << span("10.20.0.1", "10.20.3.254");
    QTest::newRow("a /30 without its network and broadcast")
        << u"10.20.0.4/30"_s << span("10.20.0.5", "10.20.0.6");
    // With two addresses or one, dropping the ends would leave none, so /31 and /32 keep them.
    QTest::newRow("a /31 asks both") << u"10.20.0.4/31"_s << span("10.20.0.4", "10.20.0.5");
    QTest::newRow("a /32 asks its one") << u"10.20.0.9/32"_s << span("10.20.0.9", "10.20.0.9");
    // The host bits are masked off: .77 with /24 gives .0 to .255, and then the two ends are
    // dropped.
    QTest::newRow("an address inside a block stands for the block")
        << u"192.168.7.77/24"_s << span("192.168.7.1", "192.168.7.254");
    QTest::newRow("a /16, the largest block")
        << u"172.16.0.0/16"_s << span("172.16.0.1", "172.16.255.254");
    // Unlike a block, a range loses neither end, even where they look like a network and a
    // broadcast, as in the row of 65,536 below.
    QTest::newRow("a range, both ends included")
        << u"10.20.0.10-10.20.0.99"_s << span("10.20.0.10", "10.20.0.99");
    QTest::newRow("a range with blanks at its dash")
        << u"10.20.0.10 - 10.20.0.99"_s << span("10.20.0.10", "10.20.0.99");
    QTest::newRow("a range of one")
        << u"10.20.0.10-10.20.0.10"_s << span("10.20.0.10", "10.20.0.10");
    // Ten addresses, 250 to 255 and then 0 to 3: the span is one run of numbers, not octet by
    // octet.
    QTest::newRow("a range across octets")
        << u"10.20.0.250-10.20.1.3"_s << span("10.20.0.250", "10.20.1.3");
    QTest::newRow("a range of 65,536, the largest")
        << u"10.20.0.0-10.20.255.255"_s << span("10.20.0.0", "10.20.255.255");
    QTest::newRow("the last unicast address")
        << u"223.255.255.255"_s << span("223.255.255.255", "223.255.255.255");
    QTest::newRow("the address after 0.0.0.0/8") << u"1.0.0.0"_s << span("1.0.0.0", "1.0.0.0");
}

void ScanTargetsTest::target()
{
    QFETCH(QString, text);
    QFETCH(AddressSpan, addresses);
    const ParsedTargets parsed = ParseTarget(text);
    QVERIFY2(parsed.ok(), qPrintable(parsed.errorText));
    // Must hold before constFirst() is called, which needs a list that is not empty.
    QCOMPARE(parsed.targets.size(), 1);
    // Outer blanks are trimmed from the kept text, but those at a range's dash stay.
    QCOMPARE(parsed.targets.constFirst().text, text.trimmed());
    QCOMPARE(parsed.targets.constFirst().addresses.first, addresses.first);
    QCOMPARE(parsed.targets.constFirst().addresses.last, addresses.last);
}

void ScanTargetsTest::refused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why"); // a part of the message

    QTest::newRow("words") << u"printers"_s << u"no IPv4 address"_s;
    QTest::newRow("a host name") << u"lab.example"_s << u"no IPv4 address"_s;
    QTest::newRow("three parts") << u"10.20.5"_s << u"no IPv4 address"_s;
    QTest::newRow("a part past 255") << u"10.20.5.256"_s << u"no IPv4 address"_s;
    // Read as octal, 020 is 16, so the same text could mean two hosts; it is refused rather than
    // guessed.
    QTest::newRow("a leading zero, read as octal elsewhere")
        << u"10.020.5.1"_s << u"no IPv4 address"_s;
    QTest::newRow("a blank inside") << u"10.20. 5.1"_s << u"no IPv4 address"_s;
    QTest::newRow("an IPv6 address") << u"fe80::1"_s << u"no IPv4 address"_s;
    QTest::newRow("a prefix past 32") << u"10.20.0.0/33"_s << u"no block"_s;
    QTest::newRow("a netmask for a prefix") << u"10.20.0.0/255.255.255.0"_s << u"no block"_s;
    QTest::newRow("no prefix") << u"10.20.0.0/"_s << u"no block"_s;
    // The size is counted before the network and broadcast are dropped: 2 to the power of 17 is
    // 131,072.
    QTest::newRow("a /15 is too large") << u"10.20.0.0/15"_s << u"131,072 addresses"_s;
    // 2 to the power of 32 does not fit in 32 bits, so the count needs a wider type. The block
    // also holds loopback addresses, but the message must tell the size.
    QTest::newRow("a /0 is too large") << u"0.0.0.0/0"_s << u"4,294,967,296 addresses"_s;
    QTest::newRow("a range one too large") << u"10.20.0.0-10.21.0.0"_s << u"65,537 addresses"_s;
    QTest::newRow("a range backwards") << u"10.20.0.99-10.20.0.10"_s << u"ends before it starts"_s;
    QTest::newRow("a range with one end") << u"10.20.0.10-"_s << u"no range"_s;
    QTest::newRow("0.0.0.0") << u"0.0.0.0"_s << u"name no host"_s;
    QTest::newRow("loopback") << u"127.0.0.1"_s << u"loopback"_s;
    QTest::newRow("a loopback block") << u"127.0.0.0/24"_s << u"loopback"_s;
    QTest::newRow("a range into loopback")
        << u"126.255.255.250-127.0.0.3"_s << u"it holds 127.0.0.0, and loopback"_s;
    QTest::newRow("link-local") << u"169.254.10.1"_s << u"link-local"_s;
    QTest::newRow("multicast") << u"224.0.0.251"_s << u"multicast"_s;
    QTest::newRow("a multicast block") << u"239.1.0.0/16"_s << u"multicast"_s;
    QTest::newRow("the limited broadcast") << u"255.255.255.255"_s << u"reserved"_s;
    QTest::newRow("reserved") << u"240.0.0.1"_s << u"reserved"_s;
}

void ScanTargetsTest::refused()
{
    QFETCH(QString, text);
    QFETCH(QString, why);
    const ParsedTargets parsed = ParseTarget(text);
    QVERIFY(!parsed.ok());
    QVERIFY(parsed.targets.isEmpty());
    // The message names the target as written, then why it is none.
    QVERIFY2(parsed.errorText.startsWith(u"'"_s + text.trimmed() + u"': "_s),
             qPrintable(parsed.errorText));
    QVERIFY2(parsed.errorText.contains(why), qPrintable(parsed.errorText));
}

void ScanTargetsTest::list_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("targets"); // empty: refused
    QTest::addColumn<QString>("error"); // a part of the message, where refused

    QTest::newRow("commas") << u"10.20.5.7,10.20.0.0/30"_s
                            << QStringList {u"10.20.5.7"_s, u"10.20.0.0/30"_s} << QString();
    // The doubled comma and the extra line breaks leave empty entries, which are skipped.
    QTest::newRow("lines, blanks and empty entries")
        << u"\n 10.20.5.7 ,,\r\n10.20.0.10-10.20.0.12\n\n"_s
        << QStringList {u"10.20.5.7"_s, u"10.20.0.10-10.20.0.12"_s} << QString();
    // Separators alone are no error: the list is empty and ok() holds, so the error column, not an
    // empty list, marks a refusal.
    QTest::newRow("nothing") << u" \n, "_s << QStringList() << QString();
    // The two good entries are dropped as well, so a mistake cannot leave a partial list.
    QTest::newRow("one bad entry refuses all, and is named")
        << u"10.20.5.7\n10.20.5.300\n10.20.5.8"_s << QStringList() << u"'10.20.5.300'"_s;
    // Ranges reach the limit exactly: 16 times 65,536 is 1,048,576. Written as /16 blocks they
    // would lose two addresses each and come to 1,048,544.
    QTest::newRow("sixteen /16 blocks, the most one scan asks")
        << u"10.0.0.0-10.0.255.255,10.1.0.0-10.1.255.255,10.2.0.0-10.2.255.255,"
           u"10.3.0.0-10.3.255.255,10.4.0.0-10.4.255.255,10.5.0.0-10.5.255.255,"
           u"10.6.0.0-10.6.255.255,10.7.0.0-10.7.255.255,10.8.0.0-10.8.255.255,"
           u"10.9.0.0-10.9.255.255,10.10.0.0-10.10.255.255,10.11.0.0-10.11.255.255,"
           u"10.12.0.0-10.12.255.255,10.13.0.0-10.13.255.255,10.14.0.0-10.14.255.255,"
           u"10.15.0.0-10.15.255.255"_s
        << QStringList {u"10.0.0.0-10.0.255.255"_s,   u"10.1.0.0-10.1.255.255"_s,
                        u"10.2.0.0-10.2.255.255"_s,   u"10.3.0.0-10.3.255.255"_s,
                        u"10.4.0.0-10.4.255.255"_s,   u"10.5.0.0-10.5.255.255"_s,
                        u"10.6.0.0-10.6.255.255"_s,   u"10.7.0.0-10.7.255.255"_s,
                        u"10.8.0.0-10.8.255.255"_s,   u"10.9.0.0-10.9.255.255"_s,
                        u"10.10.0.0-10.10.255.255"_s, u"10.11.0.0-10.11.255.255"_s,
                        u"10.12.0.0-10.12.255.255"_s, u"10.13.0.0-10.13.255.255"_s,
                        u"10.14.0.0-10.14.255.255"_s, u"10.15.0.0-10.15.255.255"_s}
        << QString();
    QTest::newRow("one address past the most one scan asks")
        << u"10.0.0.0-10.0.255.255,10.1.0.0-10.1.255.255,10.2.0.0-10.2.255.255,"
           u"10.3.0.0-10.3.255.255,10.4.0.0-10.4.255.255,10.5.0.0-10.5.255.255,"
           u"10.6.0.0-10.6.255.255,10.7.0.0-10.7.255.255,10.8.0.0-10.8.255.255,"
           u"10.9.0.0-10.9.255.255,10.10.0.0-10.10.255.255,10.11.0.0-10.11.255.255,"
           u"10.12.0.0-10.12.255.255,10.13.0.0-10.13.255.255,10.14.0.0-10.14.255.255,"
           u"10.15.0.0-10.15.255.255,10.16.0.0"_s
        << QStringList() << u"1,048,577 addresses"_s;
    // Both entries stay in the parsed list as written; joining their addresses is left to
    // AddressesToAsk.
    QTest::newRow("the same block twice counts once")
        << u"10.20.0.0/16,10.20.0.0/16"_s << QStringList {u"10.20.0.0/16"_s, u"10.20.0.0/16"_s}
        << QString();
}

void ScanTargetsTest::list()
{
    QFETCH(QString, text);
    QFETCH(QStringList, targets);
    QFETCH(QString, error);
    const ParsedTargets parsed = ParseTargets(text);
    if (!error.isEmpty()) {
        QVERIFY2(parsed.errorText.contains(error), qPrintable(parsed.errorText));
        QVERIFY(parsed.targets.isEmpty());
        return;
    }
    QVERIFY2(parsed.ok(), qPrintable(parsed.errorText));
    QStringList texts;
    for (const ScanTarget &target : parsed.targets)
        texts.append(target.text);
    QCOMPARE(texts, targets);
    // Written out and read again, the targets stay the same.
    QCOMPARE(ParseTargets(TargetsText(parsed.targets)).targets, parsed.targets);
}

void ScanTargetsTest::addressesToAsk_data()
{
    QTest::addColumn<QString>("targets");
    QTest::addColumn<QList<AddressSpan>>("reached");
    QTest::addColumn<QList<AddressSpan>>("asked");

    const QList<AddressSpan> none;
    const QList<AddressSpan> lan {NetworkSpan(ip("10.88.0.1"), 24)};
    QTest::newRow("one address") << u"10.89.0.5"_s << none
                                 << QList {span("10.89.0.5", "10.89.0.5")};
    QTest::newRow("overlapping targets ask each address once")
        << u"10.89.0.0/24, 10.89.0.100-10.89.1.5, 10.89.0.7"_s << none
        << QList {span("10.89.0.1", "10.89.1.5")};
    QTest::newRow("touching targets join, apart ones stay apart and sorted")
        << u"10.89.2.1-10.89.2.9, 10.89.1.1-10.89.1.3, 10.89.1.4"_s << none
        << QList {span("10.89.1.1", "10.89.1.4"), span("10.89.2.1", "10.89.2.9")};
    QTest::newRow("an address in an attached network is not asked")
        << u"10.88.0.3"_s << lan << none;
    QTest::newRow("the attached network's broadcast is not asked")
        << u"10.88.0.255"_s << lan << none;
    QTest::newRow("a block around an attached network keeps the rest")
        << u"10.88.0.0/22"_s << lan << QList {span("10.88.1.0", "10.88.3.254")};
    // The attached network cuts a hole, so one target span yields two.
    QTest::newRow("an attached network in the middle of a range")
        << u"10.87.255.250-10.88.1.2"_s << lan
        << QList {span("10.87.255.250", "10.87.255.255"), span("10.88.1.0", "10.88.1.2")};
    // The networks are given with the higher one first, so the result must not depend on their
    // order.
    QTest::newRow("two attached networks")
        << u"10.88.0.0-10.88.3.255"_s
        << QList {NetworkSpan(ip("10.88.2.9"), 24), NetworkSpan(ip("10.88.0.1"), 24)}
        << QList {span("10.88.1.0", "10.88.1.255"), span("10.88.3.0", "10.88.3.255")};
    QTest::newRow("an attached /32 leaves its one address out")
        << u"10.89.0.1-10.89.0.3"_s << QList {NetworkSpan(ip("10.89.0.2"), 32)}
        << QList {span("10.89.0.1", "10.89.0.1"), span("10.89.0.3", "10.89.0.3")};
    // The span to leave out ends at the highest 32-bit number, where one past its end would wrap
    // to 0. The result must still stop at .253.
    QTest::newRow("the top of the address space")
        << u"223.255.255.250-223.255.255.255"_s
        << QList {span("223.255.255.254", "255.255.255.255")}
        << QList {span("223.255.255.250", "223.255.255.253")};
}

void ScanTargetsTest::addressesToAsk()
{
    QFETCH(QString, targets);
    QFETCH(QList<AddressSpan>, reached);
    QFETCH(QList<AddressSpan>, asked);
    const ParsedTargets parsed = ParseTargets(targets);
    QVERIFY2(parsed.ok(), qPrintable(parsed.errorText));
    const QList<AddressSpan> result = AddressesToAsk(parsed.targets, reached);
    // Both sides are turned into text so that a mismatch shows dotted addresses; the order of the
    // spans counts.
    QStringList got;
    for (const AddressSpan &one : result)
        got.append(QHostAddress(one.first).toString() + u'-' + QHostAddress(one.last).toString());
    QStringList expected;
    for (const AddressSpan &one : asked)
        expected.append(QHostAddress(one.first).toString() + u'-'
                        + QHostAddress(one.last).toString());
    QCOMPARE(got, expected);
}

QTEST_APPLESS_MAIN(ScanTargetsTest)
#include "tst_scantargets.moc"
