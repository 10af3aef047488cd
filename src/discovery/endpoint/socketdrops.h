#pragma once

#include <QtGlobal>

#include <sys/socket.h>

#include <optional>
#include <vector>

// What Linux tells of the datagrams it drops at a socket whose receive buffer is full.

// Room for the count that comes with each datagram once CountDropsPerDatagram is on.
inline constexpr size_t DropCountControlSize = CMSG_SPACE(sizeof(quint32));

// Makes every datagram read from the socket carry the count of those dropped before it was
// queued (SO_RXQ_OVFL); false where the system refuses.
bool CountDropsPerDatagram(int descriptor);
// The count a datagram carried in its control data, if it carried one.
std::optional<quint32> DropCountOf(msghdr &header);

// A socket's own count of its drops so far, and the bytes it holds unread (SO_MEMINFO).
struct SocketQueue
{
    quint32 dropped = 0;
    quint32 heldBytes = 0;
};
std::optional<SocketQueue> QueueOfSocket(int descriptor);

// What a group of sockets that share a port tells of its drops, the first socket's first.
// Every socket of a group receives a copy of each broadcast or multicast datagram ("cast"), and
// each full socket counts the copy it dropped, while only the first socket's copies are kept; a
// unicast datagram reaches one socket alone. The system tells how many each socket dropped, not
// of which kind.
struct GroupDrops
{
    std::vector<quint32> dropped; // each socket's drops so far
    std::vector<quint64> castsRead; // the casts read from each socket
    // For each socket found holding nothing after `dropped` was taken, its drops then and the
    // casts read from it: every cast that had come by then is among them.
    std::vector<std::optional<quint64>> castsSettled;
    // The casts that reached this machine since before the group was bound and may have reached
    // the group, as the system counts them (GroupCastsArrived), where it does.
    std::optional<quint64> castsArrived;
};

// The datagrams the group lost, each once: all that the first socket dropped, and the unicast
// datagrams the others dropped. Another socket's drops beyond the casts that may have reached it
// are unicast; with C casts at most, socket s dropped at least dropped[s] + castsRead[s] - C of
// them. C is the least of the system's count and of the settled sockets' counts. So the count
// never exceeds what was lost. It is exact where C is: wherever the casts the system counted
// all reached the group (a unicast flood with no cast, a flood of casts alone, or both in any
// order), or where a socket that dropped nothing holds nothing; it falls short by up to
// (sockets - 1) for each cast counted beyond the group's (one for another port with a listener,
// say) once every socket has dropped.
qint64 LostDatagrams(const GroupDrops &group);
