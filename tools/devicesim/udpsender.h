#pragma once

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <span>

struct SendReport
{
    qsizetype sent = 0;
    // How many sends failed on a full buffer or queue and were made again.
    qsizetype retries = 0;
    QString error;
};

// A UDP socket that sends datagrams back to back with sendmmsg(2), tries again whatever a
// full buffer or device queue refused, and can give each datagram its own local source
// address (IP_PKTINFO), so that one unbound socket speaks for a whole address range.
class UdpSender
{
public:
    struct Datagram
    {
        QByteArrayView payload;
        // Host byte order; 0 sends from the socket's own address.
        quint32 source = 0;
    };

    UdpSender() = default;
    ~UdpSender();
    UdpSender(const UdpSender &) = delete;
    UdpSender &operator=(const UdpSender &) = delete;

    // Binds to address:port (host byte order); 0.0.0.0 and port 0 leave the choice to the
    // system. Returns a readable reason on failure.
    QString open(quint32 address, quint16 port);
    // A pause after every batch but the last, for receivers that cannot keep up; zero sends
    // back to back.
    void setBatchPause(std::chrono::microseconds pause) { m_batchPause = pause; }
    SendReport send(quint32 destination, quint16 port, std::span<const Datagram> datagrams);

    // Empty when a socket may send from every one of the addresses, else why not.
    static QString checkLocalAddresses(std::span<const quint32> addresses);

private:
    int m_socket = -1;
    std::chrono::microseconds m_batchPause {0};
};
