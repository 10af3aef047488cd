/*
 * Counts outgoing UDP requests to port 8002 on scan0 through a packet socket. The constructor
 * binds the socket and starts a thread that polls, filters and timestamps packets until the
 * destructor stops it. The thread writes the counters and other threads may read them meanwhile,
 * as they are atomics.
 */
#include "sweepwatch.h"

#include "harness.h"

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

SweepWatch::SweepWatch()
{
    // SOCK_DGRAM strips the link header, so packet[0] in watch() is the first byte of the IP
    // header.
    m_socket = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
    // Room for a stall of the watch itself: its figures are the benchmark's.
    const int room = 64 * 1024 * 1024;
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    sockaddr_ll link {};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ALL);
    link.sll_ifindex = int(::if_nametoindex("scan0"));
    // Index 0 would bind to every interface. Returning here starts no thread, so isWatching()
    // stays false.
    if (m_socket < 0 || link.sll_ifindex == 0
        || ::bind(m_socket, reinterpret_cast<const sockaddr *>(&link), sizeof link) != 0)
        return;
    m_thread = std::thread([this] { watch(); });
}

SweepWatch::~SweepWatch()
{
    m_stop = true;
    // The thread must end before its socket is closed; the 20 ms poll timeout bounds its wait for
    // a packet.
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0)
        ::close(m_socket);
}

void SweepWatch::watch()
{
    unsigned char packet[2048];
    while (!m_stop) {
        pollfd descriptor {m_socket, POLLIN, 0};
        if (::poll(&descriptor, 1, 20) <= 0)
            continue;
        sockaddr_ll from {};
        socklen_t length = sizeof from;
        const ssize_t size = ::recvfrom(m_socket, packet, sizeof packet, 0,
                                        reinterpret_cast<sockaddr *>(&from), &length);
        const qint64 now = Bench::nowNs();
        if (size < 28 || from.sll_pkttype != PACKET_OUTGOING || from.sll_protocol != htons(ETH_P_IP)
            || packet[9] != IPPROTO_UDP)
            continue;
        // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20, putting the destination
        // port at bytes 22 and 23.
        const size_t udp = size_t(packet[0] & 0x0F) * 4;
        const bool toDevices
            = size_t(size) >= udp + 4 && ((packet[udp + 2] << 8) | packet[udp + 3]) == 8002;
        // The broadcast goes to 255.255.255.255; the sweep to single addresses.
        if (!toDevices || packet[16] == 255)
            continue;
        // The system's time of the packet: the pace is not the watch's wake-ups.
        timespec stamp {};
        // Asks for the stamp of the packet just received, so it must precede the next recvfrom.
        const qint64 sentAt = ::ioctl(m_socket, SIOCGSTAMPNS, &stamp) == 0
            ? qint64(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec
            : now;
        if (m_count == 0)
            m_first = now;
        if (m_count == PaceFrom)
            m_firstStamp = sentAt;
        ++m_count;
        m_last = now;
        m_lastStamp = sentAt;
    }
}
