#ifndef ANSWERSENDER_H
#define ANSWERSENDER_H

#include "burstsender.h"
#include "simulatorsettings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

#include <vector>

class QUdpSocket;

// Owns the sockets the answers leave from and the payloads of one reply round, prepared once
// so that every round sends the same datagrams.
class AnswerSender : public QObject
{
    Q_OBJECT

public:
    explicit AnswerSender(QObject *parent = nullptr);

    // Binds a socket to every device address (or opens the burst socket) and builds the
    // payloads. Returns a readable reason on failure.
    QString prepare(const SimulatorSettings &settings);
    // One reply round: the malformed datagrams first, then the device answers.
    SendReport sendRound(const QHostAddress &address, quint16 port);

private:
    struct Outgoing
    {
        QByteArray payload;
        QUdpSocket *socket = nullptr;
    };

    QString prepareDevices(const SimulatorSettings &settings);
    QString prepareBurst(const SimulatorSettings &settings);
    SendReport sendDevices(const QHostAddress &address, quint16 port);

    bool m_burst = false;
    QHash<quint32, QUdpSocket *> m_sockets;
    QList<Outgoing> m_outgoing;

    BurstSender m_burstSender;
    // All burst payloads back to back; m_datagrams point into it.
    QByteArray m_burstPayloads;
    std::vector<BurstSender::Datagram> m_datagrams;
};

#endif // ANSWERSENDER_H
