#pragma once

#include "parsed.h"

#include <QStringView>
#include <QtGlobal>

// The host addresses of an IPv4 network, in host byte order.
struct AddressRange
{
    quint32 first = 0;
    quint64 count = 0;
};

// "A.B.C.D/PREFIX". Up to a /30 the network and broadcast addresses are left out; a /31 or
// a /32 yields all of its addresses. Host bits in A.B.C.D are ignored.
Parsed<AddressRange> parseAddressRange(QStringView cidr);
