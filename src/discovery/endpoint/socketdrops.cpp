#include "discovery/endpoint/socketdrops.h"

#include "discovery/endpoint/controlvalue.h"

#include <linux/sock_diag.h>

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

std::optional<quint32> DropCountOfSocket(int descriptor)
{
    std::array<quint32, SK_MEMINFO_VARS> memory {};
    socklen_t size = sizeof memory;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_MEMINFO, memory.data(), &size) != 0
        || size < (SK_MEMINFO_DROPS + 1) * sizeof(quint32))
        return std::nullopt;
    return memory[SK_MEMINFO_DROPS];
}

qint64 LostDatagrams(const std::vector<quint32> &drops, bool broadcastsCame)
{
    if (drops.empty())
        return 0;
    if (broadcastsCame)
        return drops.front();
    qint64 all = 0;
    for (const quint32 dropped : drops)
        all += dropped;
    return all;
}
