#include "answersender.h"

#include <QUdpSocket>

using namespace Qt::StringLiterals;

AnswerSender::AnswerSender(QObject *parent)
    : QObject(parent)
{ }

QString AnswerSender::prepare(const SimulatorSettings &settings)
{
    if (settings.devices.isEmpty())
        return u"no devices to answer for"_s;
    m_burst = settings.burstCount > 0;
    return m_burst ? prepareBurst(settings) : prepareDevices(settings);
}

QString AnswerSender::prepareDevices(const SimulatorSettings &settings)
{
    for (const SimulatedDevice &device : settings.devices) {
        const quint32 address = device.address.toIPv4Address();
        if (m_sockets.contains(address))
            continue;
        auto *socket = new QUdpSocket(this);
        if (!socket->bind(device.address, settings.sourcePort, QUdpSocket::DontShareAddress)) {
            if (socket->error() == QAbstractSocket::SocketAddressNotAvailableError) {
                return u"device address %1 is not a local address (add it to an interface, "
                       u"or make its range local: ip route add local NETWORK/PREFIX dev IFACE)"_s
                           .arg(device.address.toString());
            }
            return u"cannot send from device address %1 (port %2): %3"_s.arg(
                device.address.toString(),
                settings.sourcePort == 0 ? u"any"_s : QString::number(settings.sourcePort),
                socket->errorString());
        }
        m_sockets.insert(address, socket);
    }

    const SimulatedDevice &first = settings.devices.constFirst();
    QUdpSocket *firstSocket = m_sockets.value(first.address.toIPv4Address());
    for (const MalformedKind kind : settings.malformed)
        m_outgoing.append(Outgoing {malformedPayload(kind, first), firstSocket});
    for (const SimulatedDevice &device : settings.devices)
        m_outgoing.append(
            Outgoing {answerText(device), m_sockets.value(device.address.toIPv4Address())});
    return {};
}

QString AnswerSender::prepareBurst(const SimulatorSettings &settings)
{
    // Answer i comes from the i-th source address, round and round the list.
    std::vector<quint32> sources;
    if (settings.burstSources) {
        const quint64 used
            = std::min<quint64>(settings.burstSources->count, quint64(settings.burstCount));
        sources.reserve(used);
        for (quint64 i = 0; i < used; ++i)
            sources.push_back(quint32(settings.burstSources->first + i));
    } else {
        for (const SimulatedDevice &device : settings.devices)
            sources.push_back(device.address.toIPv4Address());
    }
    if (sources.empty())
        return u"the burst has no source addresses"_s;

    // Fails here, before listening, rather than on the first request.
    if (const QString error = BurstSender::checkLocalAddresses(sources); !error.isEmpty())
        return error;
    if (const QString error = m_burstSender.open(settings.sourcePort); !error.isEmpty())
        return error;

    const SimulatedDevice &first = settings.devices.constFirst();
    QList<QByteArray> malformed;
    for (const MalformedKind kind : settings.malformed)
        malformed.append(malformedPayload(kind, first));

    // Growing the buffer a million times over would cost more than building the texts.
    m_burstPayloads.reserve(settings.burstCount * 120);
    std::vector<qsizetype> sizes;
    sizes.reserve(size_t(malformed.size() + settings.burstCount));
    for (const QByteArray &payload : std::as_const(malformed)) {
        m_burstPayloads += payload;
        sizes.push_back(payload.size());
    }
    for (qsizetype index = 1; index <= settings.burstCount; ++index) {
        const QByteArray payload = burstAnswerText(index);
        m_burstPayloads += payload;
        sizes.push_back(payload.size());
    }

    // The payload buffer is complete, so views into it stay valid.
    m_datagrams.reserve(sizes.size());
    qsizetype offset = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const bool isMalformed = i < size_t(malformed.size());
        const quint32 source = isMalformed
            ? sources.front()
            : sources[(i - size_t(malformed.size())) % sources.size()];
        m_datagrams.push_back(BurstSender::Datagram {
            QByteArrayView(m_burstPayloads.constData() + offset, sizes[i]), source});
        offset += sizes[i];
    }
    return {};
}

SendReport AnswerSender::sendRound(const QHostAddress &address, quint16 port)
{
    if (m_burst)
        return m_burstSender.send(address.toIPv4Address(), port, m_datagrams);
    return sendDevices(address, port);
}

SendReport AnswerSender::sendDevices(const QHostAddress &address, quint16 port)
{
    SendReport report;
    for (const Outgoing &outgoing : std::as_const(m_outgoing)) {
        if (outgoing.socket->writeDatagram(outgoing.payload, address, port) < 0) {
            report.error
                = u"cannot send %1 bytes from %2 to %3:%4: %5"_s.arg(outgoing.payload.size())
                      .arg(outgoing.socket->localAddress().toString(), address.toString())
                      .arg(port)
                      .arg(outgoing.socket->errorString());
            return report;
        }
        ++report.sent;
    }
    return report;
}
