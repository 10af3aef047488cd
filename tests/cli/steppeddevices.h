#pragma once

// Devices for the tests of a watch, which answer each of its scans with the devices of a step.

#include "devicesim/deviceanswers.h"
#include "discovery/common/ports.h"
#include "scanrun.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QStringList>
#include <QUdpSocket>

#include <map>
#include <memory>

// A device as "MAC-END .HOST SW DESCRIPTION": 02:00:00:00:00:MAC-END answering from
// 10.88.0.HOST; the description is all after the third blank, "Device MAC-END" if none.
inline SimulatedDevice device(const QString &spec)
{
    using namespace Qt::StringLiterals;
    const QStringList parts = spec.split(u' ');
    const QString description
        = parts.size() > 3 ? parts.mid(3).join(u' ') : u"Device "_s + parts.value(0);
    return {QHostAddress(u"10.88.0"_s + parts.value(1, u".2"_s)),
            (u"02:00:00:00:00:"_s + parts.value(0)).toLatin1(), parts.value(2, u"1.0"_s).toLatin1(),
            (u"SN-"_s + parts.value(0)).toLatin1(), description.toUtf8()};
}

inline QList<SimulatedDevice> devices(const QString &specs)
{
    using namespace Qt::StringLiterals;
    QList<SimulatedDevice> list;
    for (const QString &spec : specs.split(u", "_s, Qt::SkipEmptyParts))
        list.append(device(spec));
    return list;
}

// The devices' side: request N is answered by the devices of step N (the last step's for the
// requests after it), each from its own address. At each request it notes how many lines the
// watch had printed: the lines of the scans before it, since the watch prints a scan's events
// before it sends the next request.
class SteppedDevices : public QObject
{
public:
    SteppedDevices(const QStringList &steps, ScanRun &watch)
        : m_watch(watch)
    {
        for (const QString &step : steps)
            m_steps.append(devices(step));
        m_listener.bind(QHostAddress::AnyIPv4, Discovery::DevicePort);
        connect(&m_listener, &QUdpSocket::readyRead, this, &SteppedDevices::answer);
    }

    bool isListening() const { return m_listener.state() == QAbstractSocket::BoundState; }
    qsizetype requests() const { return m_linesAtRequest.size(); }
    // The watch's lines printed before request N (from 1).
    qsizetype linesBefore(qsizetype request) const { return m_linesAtRequest.value(request - 1); }

private:
    void answer()
    {
        while (m_listener.hasPendingDatagrams()) {
            const QNetworkDatagram request = m_listener.receiveDatagram();
            if (request.data() != requestText())
                continue;
            if (m_watch.process().state() == QProcess::Running)
                m_watch.process().waitForReadyRead(0);
            m_linesAtRequest.append(m_watch.process().isOpen() ? m_watch.output().count('\n') : 0);
            const qsizetype step = qMin(m_linesAtRequest.size(), m_steps.size()) - 1;
            for (const SimulatedDevice &answering : std::as_const(m_steps[step]))
                senderFor(answering.address)
                    .writeDatagram(answerText(answering), request.senderAddress(),
                                   quint16(request.senderPort()));
        }
    }

    QUdpSocket &senderFor(const QHostAddress &address)
    {
        auto &socket = m_senders[address.toString()];
        if (!socket) {
            socket = std::make_unique<QUdpSocket>();
            socket->bind(address, 0);
        }
        return *socket;
    }

    ScanRun &m_watch;
    QList<QList<SimulatedDevice>> m_steps;
    QUdpSocket m_listener;
    QList<qsizetype> m_linesAtRequest;
    std::map<QString, std::unique_ptr<QUdpSocket>> m_senders;
};
