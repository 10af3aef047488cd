#pragma once

// Test helpers for suites that send datagrams. They run only inside the private network that
// tools/private-network makes: scanner side 10.88.0.1, devices from 10.88.0.2.

#include "discovery/common/ports.h"
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include <map>
#include <memory>

namespace PrivateNetwork {

inline const QHostAddress ScannerAddress(QStringLiteral("10.88.0.1"));

inline QHostAddress deviceAddress(int index)
{
    return QHostAddress(QStringLiteral("10.88.0.%1").arg(2 + index));
}

inline bool inside()
{
    return qEnvironmentVariable("VANTREL_PRIVATE_NETWORK") == QLatin1StringView("1");
}

} // namespace PrivateNetwork

// Refuses to run a suite that sends datagrams outside the private network; in CI that is a
// failure, as the suite must run there.
#define REQUIRE_PRIVATE_NETWORK()                                                                  \
    do {                                                                                           \
        if (!PrivateNetwork::inside()) {                                                           \
            if (qEnvironmentVariable("CI") == QLatin1StringView("true"))                           \
                QFAIL("not inside the private network: run through tools/private-network");        \
            QSKIP("not inside the private network: run through tools/private-network, "            \
                  "so that nothing reaches the machine's own network");                            \
        }                                                                                          \
    } while (false)

// The devices' side of the link: a socket that sees every request on port 8002, and a way to
// answer from any device address.
class DeviceSide
{
public:
    DeviceSide() { m_listener.bind(QHostAddress::AnyIPv4, Discovery::DevicePort); }
    bool isListening() const { return m_listener.state() == QAbstractSocket::BoundState; }

    // Every request that has reached port 8002 so far, after the event loop had its turn.
    QList<QNetworkDatagram> requests(int waitMs = 100)
    {
        QTest::qWait(waitMs);
        while (m_listener.hasPendingDatagrams())
            m_received.append(m_listener.receiveDatagram());
        return m_received;
    }

    // The same, once at least `count` have come, however long that takes on a busy machine.
    QList<QNetworkDatagram> awaitRequests(qsizetype count)
    {
        // Too few after the wait: the caller's comparison says so.
        [[maybe_unused]] const bool came
            = QTest::qWaitFor([&] { return requests(0).size() >= count; }, 30000);
        return requests();
    }

    // Sends a payload from device address index to the scanner's port 1010.
    bool send(int deviceIndex, const QByteArray &payload)
    {
        auto &socket = senderFor(deviceIndex);
        return socket.writeDatagram(payload, PrivateNetwork::ScannerAddress, Discovery::ScannerPort)
            == payload.size();
    }

private:
    QUdpSocket &senderFor(int deviceIndex)
    {
        auto &socket = m_senders[deviceIndex];
        if (!socket) {
            socket = std::make_unique<QUdpSocket>();
            socket->bind(PrivateNetwork::deviceAddress(deviceIndex), 0);
        }
        return *socket;
    }

    QUdpSocket m_listener;
    QList<QNetworkDatagram> m_received;
    std::map<int, std::unique_ptr<QUdpSocket>> m_senders;
};
