#pragma once

#include <QtGlobal>

#include <sys/socket.h>

#include <optional>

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
