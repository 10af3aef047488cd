#pragma once

#include "discovery/common/ports.h"
#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

// A host that floods the scanner's port with one datagram, back to back, from a thread of its
// own, until it is destroyed.
class Flood
{
public:
    Flood(const char *fromAddress, QByteArray payload)
        : m_payload(std::move(payload))
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, fromAddress, &from.sin_addr);
        // Binding sets the source address the scanner sees. If it fails, for instance because the
        // address is not on this machine, no thread starts and isFlooding() stays false.
        if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0)
            return;
        m_thread = std::thread([this] {
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(Discovery::ScannerPort);
            ::inet_pton(AF_INET, "10.88.0.1", &to.sin_addr);
            while (!m_stop) {
                if (::sendto(m_socket, m_payload.constData(), size_t(m_payload.size()), 0,
                             reinterpret_cast<const sockaddr *>(&to), sizeof to)
                    >= 0) // an empty datagram is sent as 0 bytes
                    ++m_sent;
            }
        });
    }
    ~Flood()
    {
        // Set before join(), which would otherwise wait forever.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_socket);
    }

    bool isFlooding() const { return m_thread.joinable(); }
    // Counts datagrams, not bytes, and can still grow while it is read.
    qint64 sent() const { return m_sent; }

private:
    const QByteArray m_payload;
    int m_socket = -1;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_sent = 0;
    std::thread m_thread;
};
