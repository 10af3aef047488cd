/*
 * Asks the system for its drop counts, per datagram or per socket, and reduces a group's counts to
 * one figure that counts no cast twice.
 */
#include "discovery/endpoint/socketdrops.h"

#include "discovery/endpoint/controlvalue.h"

#include <linux/sock_diag.h>

#include <algorithm>
#include <array>

bool CountDropsPerDatagram(int descriptor)
{
    const int on = 1;
    return ::setsockopt(descriptor, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) == 0;
}

std::optional<quint32> DropCountOf(msghdr &header)
{
    return ControlValue<quint32>(header, SOL_SOCKET, SO_RXQ_OVFL);
}

std::optional<SocketQueue> QueueOfSocket(int descriptor)
{
    std::array<quint32, SK_MEMINFO_VARS> memory {};
    socklen_t size = sizeof memory;
    // The kernel may fill fewer entries than the array has: the returned size must reach past the
    // drops entry, or its initial zero would pass for a count.
    if (::getsockopt(descriptor, SOL_SOCKET, SO_MEMINFO, memory.data(), &size) != 0
        || size < (SK_MEMINFO_DROPS + 1) * sizeof(quint32))
        return std::nullopt;
    return SocketQueue {memory[SK_MEMINFO_DROPS], memory[SK_MEMINFO_RMEM_ALLOC]};
}

qint64 LostDatagrams(const GroupDrops &group)
{
    if (group.dropped.empty())
        return 0;
    std::optional<quint64> castsAtMost = group.castsArrived;
    for (const std::optional<quint64> &settled : group.castsSettled) {
        if (settled)
            castsAtMost = std::min(castsAtMost.value_or(*settled), *settled);
    }
    qint64 lost = group.dropped.front();
    if (!castsAtMost)
        return lost; // any other socket's drops may all be copies
    for (size_t s = 1; s < group.dropped.size(); ++s) {
        const quint64 read = s < group.castsRead.size() ? group.castsRead[s] : 0;
        // With at most 10 casts, a socket that dropped 8 and read 5 accounts for 13, so 3 drops
        // were unicast. At 10 or below it adds nothing, and the unsigned subtraction cannot wrap.
        const quint64 reached = group.dropped[s] + read;
        if (reached > *castsAtMost)
            lost += qint64(reached - *castsAtMost);
    }
    return lost;
}
