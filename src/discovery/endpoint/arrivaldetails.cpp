#include "discovery/endpoint/arrivaldetails.h"

#include <cstring>

namespace {

template<typename Value> std::optional<Value> controlValue(msghdr &header, int level, int type)
{
    for (cmsghdr *control = CMSG_FIRSTHDR(&header); control;
         control = CMSG_NXTHDR(&header, control)) {
        if (control->cmsg_level == level && control->cmsg_type == type
            && control->cmsg_len >= CMSG_LEN(sizeof(Value))) {
            Value value {};
            std::memcpy(&value, CMSG_DATA(control), sizeof value);
            return value;
        }
    }
    return std::nullopt;
}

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
    const std::optional<timespec> time = controlValue<timespec>(header, SOL_SOCKET, SO_TIMESTAMPNS);
    return time ? std::optional(nanoseconds(*time)) : std::nullopt;
}

bool SentToMany(msghdr &header)
{
    // For a datagram to a local address the system gives that address as the local one; for one
    // to a broadcast or multicast address, the address it would answer from.
    const std::optional<in_pktinfo> info = controlValue<in_pktinfo>(header, IPPROTO_IP, IP_PKTINFO);
    return info && info->ipi_addr.s_addr != info->ipi_spec_dst.s_addr;
}

int AdapterIndexOf(msghdr &header)
{
    const std::optional<in_pktinfo> info = controlValue<in_pktinfo>(header, IPPROTO_IP, IP_PKTINFO);
    return info ? info->ipi_ifindex : 0;
}

qint64 RealTimeNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}
