/*
 * Fills the slots by one system call that never blocks; what the accessors tell of a slot holds
 * until the next call.
 */
#include "discovery/endpoint/messageslots.h"

#include <algorithm>

int MessageSlots::receive(int descriptor, int most)
{
    // The system writes into the headers: every call sets them afresh.
    for (int i = 0; i < Count; ++i) {
        m_vectors[i] = iovec {m_bytes.get() + SlotSize * size_t(i), SlotSize};
        msghdr &header = m_messages[i].msg_hdr;
        header = msghdr {};
        header.msg_name = &m_senders[i];
        header.msg_namelen = sizeof m_senders[i];
        header.msg_iov = &m_vectors[i];
        header.msg_iovlen = 1;
        header.msg_control = m_controls[i].bytes.data();
        header.msg_controllen = m_controls[i].bytes.size();
    }
    // Clamping keeps the call inside the arrays and makes a `most` of 0 ask for one datagram.
    const int count = ::recvmmsg(descriptor, m_messages.data(),
                                 unsigned(std::clamp(most, 1, Count)), MSG_DONTWAIT, nullptr);
    return count > 0 ? count : 0;
}

std::optional<quint32> MessageSlots::sender(int i) const
{
    const sockaddr_in &sender = m_senders[i];
    // The system writes back the address's real length; m_senders is not cleared between calls, so
    // a shorter one could leave old bytes.
    if (m_messages[i].msg_hdr.msg_namelen < sizeof sender || sender.sin_family != AF_INET)
        return std::nullopt;
    return ntohl(sender.sin_addr.s_addr);
}
