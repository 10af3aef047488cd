#pragma once

#include <QtGlobal>

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <optional>

// What Linux tells of each datagram of a socket group beside its bytes: when the system received
// it, and whether it was sent to a broadcast or multicast address, which every socket of a group
// receives a copy of.

// Room for both, once StampArrivals and TellDestination are on.
inline constexpr size_t ArrivalControlSize
    = CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(in_pktinfo));

// Makes every datagram read from the socket carry the time the system received it
// (SO_TIMESTAMPNS, on the clock of RealTimeNs); false where the system refuses.
bool StampArrivals(int descriptor);
// Makes every datagram read from the socket carry the address it was sent to (IP_PKTINFO); false
// where the system refuses.
bool TellDestination(int descriptor);

// When the system received the datagram, in nanoseconds, if it says.
std::optional<qint64> ReceiveTimeOf(msghdr &header);
// Whether the datagram was sent to a broadcast or multicast address, as far as it says.
bool SentToMany(msghdr &header);
// The index of the adapter the datagram came in through, or 0 where it does not say.
int AdapterIndexOf(msghdr &header);

// Now, on the clock of the receive times.
qint64 RealTimeNs();
