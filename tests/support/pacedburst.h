#pragma once

#include "deviceanswers.h"
#include "udpcounters.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

// A burst of the simulator's answers (device 1, 2, ... as vantrel-device-sim --burst sends
// them) from a device address to the scanner's port, on a thread of its own, paced by the
// scanner's socket: an answer goes out only while the socket holds less than half of its
// receive buffer. So the system never drops one, however late the scanner reads (a first
// paint, a busy machine), and a reader that stalls holds the rest of the burst back.
class PacedBurst
{
public:
    // receiveBuffer: what the system granted the scanner's socket, in bytes. A pause after
    // every 64 answers, as the simulator's --burst-pause-us makes, lets the reader fall asleep
    // between them.
    PacedBurst(int count, qsizetype size, int receiveBuffer,
               std::chrono::microseconds pause = std::chrono::microseconds(0))
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, "10.88.0.2", &from.sin_addr);
        if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0)
            return;
        m_thread = std::thread([this, count, size, pause, room = receiveBuffer / 2] {
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(1010);
            ::inet_pton(AF_INET, "10.88.0.1", &to.sin_addr);
            for (int index = 1; index <= count && !m_stop; ++index) {
                const QByteArray answer = burstAnswerText(index, size);
                while (!m_stop && udpSocketOnPort(1010).queuedBytes >= room) {
                    m_heldBack = true;
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
                m_heldBack = false;
                if (::sendto(m_socket, answer.constData(), size_t(answer.size()), 0,
                             reinterpret_cast<const sockaddr *>(&to), sizeof to)
                    == answer.size())
                    ++m_sent;
                if (index % 64 == 0)
                    std::this_thread::sleep_for(pause);
            }
            m_done = true;
        });
    }
    ~PacedBurst()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_socket);
    }
    PacedBurst(const PacedBurst &) = delete;
    PacedBurst &operator=(const PacedBurst &) = delete;

    bool isSending() const { return m_thread.joinable(); }
    int sent() const { return m_sent; }

    // Blocks the calling thread, and with it all that thread would do meanwhile, until at
    // least `sent` answers have gone out and the socket, full, holds the burst back, or the
    // burst is over; at most for `bound`, after which whatever waits for the burst tells.
    void blockUntilHeldBack(int sent, std::chrono::milliseconds bound) const
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!m_done && !(m_heldBack && m_sent >= sent) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

private:
    int m_socket = -1;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_sent = 0;
    std::atomic<bool> m_heldBack = false;
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};
