#pragma once

#include "simulatorsettings.h"
#include "udpsender.h"

#include <QByteArray>
#include <QHostAddress>

#include <map>
#include <memory>
#include <vector>

// Owns the sockets the answers leave from and the payloads of one reply round, prepared once
// so that every round sends the same datagrams.
class AnswerSender
{
public:
    // Binds a socket to every device address (or, for a burst, checks the source addresses
    // and opens one unbound socket) and builds the payloads. Returns a readable reason on
    // failure.
    QString prepare(const SimulatorSettings &settings);
    // One reply round: the malformed datagrams first, then the answers.
    SendReport sendRound(const QHostAddress &address, quint16 port);
    // A burst round a slice at a time, for a paced burst or a flood: its length, and the
    // datagrams from `first` on.
    qsizetype burstLength() const { return qsizetype(m_burstDatagrams.size()); }
    SendReport sendBurstSlice(const QHostAddress &address, quint16 port, qsizetype first,
                              qsizetype count);
    // Separate hosts: whether a device has this address (host byte order), and the answers of
    // the devices at it.
    bool isHost(quint32 address) const { return m_hostDatagrams.contains(address); }
    SendReport sendHostAnswers(quint32 host, const QHostAddress &address, quint16 port);

private:
    struct Outgoing
    {
        UdpSender *sender = nullptr;
        UdpSender::Datagram datagram;
    };

    QString prepareDevices(const SimulatorSettings &settings);
    QString prepareBurst(const SimulatorSettings &settings);
    QString prepareHosts(const SimulatorSettings &settings);
    // Lays the payloads out back to back, so that the datagrams can point into one buffer.
    // Random payloads are of random sizes up to burstSize.
    void storePayloads(const QList<QByteArray> &malformed, qsizetype burstCount,
                       qsizetype burstSize = 0, BurstPayload kind = BurstPayload::Answer);

    // Device mode: one socket bound to each device address.
    std::map<quint32, std::unique_ptr<UdpSender>> m_deviceSenders;
    std::vector<Outgoing> m_outgoing;

    // Burst mode: one unbound socket that picks the source address per datagram.
    std::unique_ptr<UdpSender> m_burstSender;
    std::vector<UdpSender::Datagram> m_burstDatagrams;
    // Separate hosts: the same socket, and each host's answers.
    std::map<quint32, std::vector<UdpSender::Datagram>> m_hostDatagrams;

    QByteArray m_payloads;
    std::vector<QByteArrayView> m_payloadViews;
};
