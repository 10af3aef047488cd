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
// The socket's own count of its drops so far (SO_MEMINFO), which also counts those after the
// last datagram read.
std::optional<quint32> DropCountOfSocket(int descriptor);

// The datagrams a group of sockets that share a port lost, from each socket's drop count and
// whether any socket has read a broadcast or multicast copy, the first socket's first. Every
// socket of a group receives a copy of each broadcast, and each full socket counts the copy it
// dropped, while only the first socket's copies are kept; the system tells only how many each
// socket dropped, not of which kind. So where no broadcast has come, every drop is a unicast
// datagram dropped at one socket, and the count is the system's, exactly. Once broadcasts have
// come, another socket's drops may be copies that lose nothing, and only the first socket's
// drops are certain losses: the count is theirs, never more than were lost (exact for a flood of
// broadcasts alone, short by the other sockets' unicast drops in a mixed one).
qint64 LostDatagrams(const std::vector<quint32> &drops, bool broadcastsCame);
