#pragma once

#include "discovery/endpoint/arrivaldetails.h"
#include "discovery/endpoint/datagramreader.h"
#include "discovery/endpoint/socketdrops.h"

#include <QtGlobal>

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <memory>
#include <optional>

// Where one recvmmsg(2) call puts its datagrams: a slot for each that holds the largest one,
// with the sender's address, the system's drop count, the time of receipt and the destination
// beside it. The pages of a slot are
// only touched by the datagrams that land in it.
class MessageSlots
{
public:
    static constexpr int Count = 64;

    // What one datagram of the largest size costs the merge once read (heldCost, with its time
    // of receipt): what a slot may add.
    static constexpr qsizetype LargestCost = DatagramReader::LargestDatagramCost;

    // Takes up to `most` (at most Count) waiting datagrams without waiting; their number, or 0
    // when none waits (or an error that the next poll(2) reports again).
    int receive(int descriptor, int most = Count);

    qsizetype size(int i) const { return qsizetype(m_messages[i].msg_len); }
    const char *data(int i) const { return m_bytes.get() + SlotSize * size_t(i); }
    // The IPv4 address (host byte order) datagram i came from, if it came from one.
    std::optional<quint32> sender(int i) const;
    std::optional<quint32> dropCount(int i) { return DropCountOf(m_messages[i].msg_hdr); }
    std::optional<qint64> receivedNs(int i) { return ReceiveTimeOf(m_messages[i].msg_hdr); }
    bool sentToMany(int i) { return SentToMany(m_messages[i].msg_hdr); }
    int adapterIndex(int i) { return AdapterIndexOf(m_messages[i].msg_hdr); }

private:
    static constexpr size_t SlotSize = 65536;
    static_assert(Count * qsizetype(SlotSize) == DatagramReader::ReadSlotBytes);

    const std::unique_ptr<char[]> m_bytes
        = std::make_unique_for_overwrite<char[]>(Count * SlotSize);
    std::array<mmsghdr, Count> m_messages {};
    std::array<iovec, Count> m_vectors {};
    std::array<sockaddr_in, Count> m_senders {};
    struct alignas(cmsghdr) Control
    {
        std::array<char, DropCountControlSize + ArrivalControlSize> bytes;
    };
    std::array<Control, Count> m_controls {};
};
