#pragma once

// Test helpers for suites that run in the private network with a router, made by
// `tools/private-network --routed`: the scanner's network 10.88.0.0/24 (local devices from
// 10.88.0.2 on the router's adapter dev0), and behind the router 10.89.0.0/16, whose devices
// sit in a namespace of their own from 10.89.1.1 on. The rest of that block ends in a
// blackhole at the router, except 10.89.254.0/24, for which it sends ICMP "host unreachable".

#include "support/segments.h"

#include <QString>
#include <QStringList>

namespace Routed {

inline QString routerNetns()
{
    return qEnvironmentVariable("VANTREL_ROUTER_NETNS");
}

inline QString hostsNetns()
{
    return qEnvironmentVariable("VANTREL_ROUTED_NETNS");
}

// The routed device addresses that the network holds.
inline int hostCount()
{
    return qEnvironmentVariableIntValue("VANTREL_ROUTED_HOSTS");
}

inline QString localAddress(int index)
{
    return QStringLiteral("10.88.0.%1").arg(2 + index);
}

inline QString routedAddress(int index)
{
    const quint32 address = (10u << 24 | 89u << 16 | 1u << 8 | 1u) + quint32(index);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg(address >> 16 & 0xff)
        .arg(address >> 8 & 0xff)
        .arg(address & 0xff);
}

// A device in the simulator's --device form, with a serial number that tells it apart.
inline QString device(const QString &address, int serial)
{
    return QStringLiteral("%1,02:00:00:%2:%3:%4,1.0,%5,Device %5")
        .arg(address)
        .arg(serial >> 16 & 0xff, 2, 16, QLatin1Char('0'))
        .arg(serial >> 8 & 0xff, 2, 16, QLatin1Char('0'))
        .arg(serial & 0xff, 2, 16, QLatin1Char('0'))
        .arg(serial);
}

// The first serial number of the devices behind the router; local devices count from 1.
inline constexpr int FirstRoutedSerial = 1001;

// Starts a simulator of `localDevices` devices on the scanner's network, at the router, and one
// of a device at every routed address; gives the first failure, or an empty text.
inline QString startSimulators(Segments::SegmentSimulator &local,
                               Segments::SegmentSimulator &routed, int localDevices)
{
    QStringList localArguments {QStringLiteral("--hosts"), QStringLiteral("10.88.0.0/24")};
    for (int i = 0; i < localDevices; ++i)
        localArguments << QStringLiteral("--device") << device(localAddress(i), 1 + i);
    if (QString failure = local.startIn(routerNetns(), localArguments); !failure.isEmpty())
        return failure;
    QStringList routedArguments {QStringLiteral("--hosts"), QStringLiteral("10.89.0.0/16")};
    for (int i = 0; i < hostCount(); ++i)
        routedArguments << QStringLiteral("--device")
                        << device(routedAddress(i), FirstRoutedSerial + i);
    return routed.startIn(hostsNetns(), routedArguments);
}

// Sets whether the router forwards directed broadcasts; gives the error where it cannot.
inline QString forwardDirectedBroadcasts(bool forward)
{
    // Written to /proc/sys in the router's namespace: the settings are per namespace.
    return Segments::run({QStringLiteral("nsenter"), QStringLiteral("--net=") + routerNetns(),
                          QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("for conf in all dev0; do echo %1 > "
                                         "/proc/sys/net/ipv4/conf/$conf/bc_forwarding; done")
                              .arg(forward ? 1 : 0)});
}

} // namespace Routed

// Refuses to run a suite outside the private network with a router.
#define REQUIRE_ROUTED_NETWORK()                                                                   \
    do {                                                                                           \
        REQUIRE_PRIVATE_NETWORK();                                                                 \
        QVERIFY2(!Routed::hostsNetns().isEmpty(), "run through tools/private-network --routed");   \
    } while (false)
