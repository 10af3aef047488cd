#ifndef BURSTSENDER_H
#define BURSTSENDER_H

#include <QByteArrayView>
#include <QString>

#include <span>

struct SendReport
{
    qsizetype sent = 0;
    // How often a full send buffer made a datagram wait for another try.
    qsizetype retries = 0;
    QString error;
};

// Sends many datagrams back to back from one unbound socket, each from its own local source
// address (chosen per datagram with IP_PKTINFO), sendmmsg(2) batch after batch.
class BurstSender
{
public:
    struct Datagram
    {
        QByteArrayView payload;
        quint32 source = 0; // host byte order
    };

    BurstSender() = default;
    ~BurstSender();
    BurstSender(const BurstSender &) = delete;
    BurstSender &operator=(const BurstSender &) = delete;

    // sourcePort 0 lets the system choose. Returns a readable reason on failure.
    QString open(quint16 sourcePort);
    SendReport send(quint32 destination, quint16 port, std::span<const Datagram> datagrams);

    // Empty when a socket may send from every one of the addresses, else why not.
    static QString checkLocalAddresses(std::span<const quint32> addresses);

private:
    int m_socket = -1;
};

#endif // BURSTSENDER_H
