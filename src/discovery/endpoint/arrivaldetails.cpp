#include "discovery/endpoint/arrivaldetails.h"

#include "discovery/endpoint/controlvalue.h"

#include <limits>

namespace {

qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

bool StampArrivals(int descriptor)
{
    const int on = 1;
    return ::setsockopt(descriptor, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
}

bool TellDestination(int descriptor)
{
    const int on = 1;
    return ::setsockopt(descriptor, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0;
}

std::optional<qint64> ReceiveTimeOf(msghdr &header)
{
    const std::optional<timespec> time = ControlValue<timespec>(header, SOL_SOCKET, SO_TIMESTAMPNS);
    // A time that nanoseconds cannot hold is no time of receipt: it is taken as missing.
    constexpr qint64 LatestSecond = std::numeric_limits<qint64>::max() / 1'000'000'000 - 1;
    if (!time || time->tv_sec < 0 || time->tv_sec > LatestSecond || time->tv_nsec < 0
        || time->tv_nsec >= 1'000'000'000)
        return std::nullopt;
    return nanoseconds(*time);
}

bool SentToMany(msghdr &header)
{
    // For a datagram to a local address the system gives that address as the local one; for one
    // to a broadcast or multicast address, the address it would answer from.
    const std::optional<in_pktinfo> info = ControlValue<in_pktinfo>(header, IPPROTO_IP, IP_PKTINFO);
    return info && info->ipi_addr.s_addr != info->ipi_spec_dst.s_addr;
}

int AdapterIndexOf(msghdr &header)
{
    const std::optional<in_pktinfo> info = ControlValue<in_pktinfo>(header, IPPROTO_IP, IP_PKTINFO);
    return info ? info->ipi_ifindex : 0;
}

qint64 RealTimeNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}
