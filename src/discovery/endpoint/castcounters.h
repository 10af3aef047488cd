#pragma once

#include <QtGlobal>

#include <optional>
#include <string_view>

// The system's counts of the broadcast and multicast datagrams ("casts") this network namespace
// received, which tell a group of sockets that share a port how many casts can have reached it:
// each one counts once however many sockets receive a copy. On Linux from /proc/net, where
// nothing is counted per socket or port; elsewhere there are none.

struct CastCounters
{
    quint64 received = 0; // IP's InBcastPkts and InMcastPkts
    quint64 ignored = 0; // UDP's IgnoredMulti: those that found no socket
};

// Taken before the group is bound.
std::optional<CastCounters> CastCountersBefore();
// Taken after the group's drop counts were, so that every cast that reached the group by then
// is counted.
std::optional<CastCounters> CastCountersAfter();
// The casts between the two that may have reached a socket of the group, or nothing where the
// counts do not add up.
std::optional<quint64> CastsBetween(const CastCounters &before, const CastCounters &after);

// Counter `name` of `section` in a text of /proc/net/snmp or /proc/net/netstat, where each
// section is a line of names followed by a line of values, each line opening with "SECTION:".
std::optional<quint64> ProcNetCounter(std::string_view text, std::string_view section,
                                      std::string_view name);
