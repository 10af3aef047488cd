#include "addressrange.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

Parsed<AddressRange> parseAddressRange(QStringView cidr)
{
    const QString text = cidr.toString();
    if (!text.contains(u'/'))
        return parseFailure<AddressRange>(u"\"%1\" is not of the form A.B.C.D/PREFIX"_s.arg(text));
    const auto [network, prefix] = QHostAddress::parseSubnet(text);
    if (network.protocol() != QAbstractSocket::IPv4Protocol || prefix < 0 || prefix > 32)
        return parseFailure<AddressRange>(
            u"\"%1\" is not an IPv4 network A.B.C.D/PREFIX"_s.arg(text));

    const quint64 size = quint64(1) << (32 - prefix);
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    const quint32 base = network.toIPv4Address() & mask;
    if (prefix >= 31)
        return Parsed<AddressRange> {AddressRange {base, size}, {}};
    return Parsed<AddressRange> {AddressRange {base + 1, size - 2}, {}};
}
