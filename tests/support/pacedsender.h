#pragma once

#include "devicesim/deviceanswers.h"
#include "support/udpcounters.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// Datagrams from device addresses to the scanner's port, on a thread of their own, paced by
// the scanner's sockets: a datagram goes out only while no socket holds more than half of its
// receive buffer. So the system never drops one, however late the scanner reads (a first
// paint, a busy machine), and a reader that stalls holds the rest back.
class PacedSender
{
public:
    struct Settings
    {
        int count = 0;
        // The index-th datagram, from 0.
        std::function<QByteArray(int)> payload;
        // What the system granted the scanner's sockets, in bytes, over all of them.
        int receiveBuffer = 0;
        // Datagram i goes out from device address i % senders (10.88.0.2 on).
        int senders = 1;
        // A pause after every 64 datagrams, as the simulator's --burst-pause-us makes, lets
        // the reader fall asleep between them.
        std::chrono::microseconds pause {0};
    };

    explicit PacedSender(Settings settings)
    {
        for (int device = 0; device < settings.senders; ++device) {
            const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in from {};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl((10u << 24 | 88u << 16 | 0u << 8 | 2u) + uint(device));
            m_sockets.push_back(socket);
            if (::bind(socket, reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0)
                return;
        }
        m_thread = std::thread([this, settings = std::move(settings)] {
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(1010);
            ::inet_pton(AF_INET, "10.88.0.1", &to.sin_addr);
            // Each sender's datagrams go to one socket of the scanner's group, whichever that
            // is: none may fill past half of its own buffer.
            const int room
                = settings.receiveBuffer / std::max(udpSocketsOnPort(1010).sockets, 1) / 2;
            for (int index = 0; index < settings.count && !m_stop; ++index) {
                const QByteArray payload = settings.payload(index);
                while (!m_stop && udpSocketsOnPort(1010).fullestQueue >= room) {
                    m_heldBack = true;
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
                m_heldBack = false;
                if (::sendto(m_sockets[size_t(index % settings.senders)], payload.constData(),
                             size_t(payload.size()), 0, reinterpret_cast<const sockaddr *>(&to),
                             sizeof to)
                    == payload.size())
                    ++m_sent;
                if ((index + 1) % 64 == 0)
                    std::this_thread::sleep_for(settings.pause);
            }
            m_done = true;
        });
    }
    ~PacedSender()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const int socket : m_sockets)
            ::close(socket);
    }
    PacedSender(const PacedSender &) = delete;
    PacedSender &operator=(const PacedSender &) = delete;

    bool isSending() const { return m_thread.joinable(); }
    int sent() const { return m_sent; }

    // Blocks the calling thread, and with it all that thread would do meanwhile, until at
    // least `sent` datagrams have gone out and the socket, full, holds the burst back, or the
    // datagrams are all out; at most for `bound`, after which whatever waits for the burst tells.
    void blockUntilHeldBack(int sent, std::chrono::milliseconds bound) const
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!m_done && !(m_heldBack && m_sent >= sent) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

private:
    std::vector<int> m_sockets;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_sent = 0;
    std::atomic<bool> m_heldBack = false;
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};

// The simulator's burst answers, device 1 to count as vantrel-device-sim --burst sends them
// (of `size` bytes each, or as short as they come), paced by the scanner's socket.
inline PacedSender::Settings burstAnswers(int count, qsizetype size, int receiveBuffer)
{
    return {count, [size](int index) { return burstAnswerText(index + 1, size); }, receiveBuffer};
}
