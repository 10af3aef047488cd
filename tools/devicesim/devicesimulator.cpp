#include "devicesimulator.h"

#include <QNetworkDatagram>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

void printEvent(const QString &line)
{
    static QTextStream out(stdout);
    out << line << Qt::endl;
}

} // namespace

DeviceSimulator::DeviceSimulator(QObject *parent)
    : QObject(parent)
{
    connect(&m_listener, &QUdpSocket::readyRead, this, &DeviceSimulator::readRequests);
}

QString DeviceSimulator::start(const SimulatorSettings &settings)
{
    m_delayMs = settings.delayMs;
    m_requestLimit = settings.requestLimit;

    if (const QString error = m_sender.prepare(settings); !error.isEmpty())
        return error;

    // Not shared: a second simulator on the same port must fail, not split the requests.
    if (!m_listener.bind(settings.listenAddress, settings.port, QUdpSocket::DontShareAddress)) {
        if (m_listener.error() == QAbstractSocket::SocketAddressNotAvailableError) {
            return u"cannot listen on %1: it is not a local address"_s.arg(
                settings.listenAddress.toString());
        }
        return u"cannot listen on %1:%2: %3"_s.arg(settings.listenAddress.toString())
            .arg(settings.port)
            .arg(m_listener.errorString());
    }
    printEvent(u"listening on %1:%2"_s.arg(m_listener.localAddress().toString())
                   .arg(m_listener.localPort()));
    return {};
}

void DeviceSimulator::readRequests()
{
    while (m_listener.hasPendingDatagrams()) {
        const QNetworkDatagram request = m_listener.receiveDatagram();
        if (m_requestLimit > 0 && m_received >= m_requestLimit)
            continue;
        ++m_received;

        const QByteArray payload = request.data();
        QString line = u"request from %1:%2 %3 bytes"_s.arg(request.senderAddress().toString())
                           .arg(request.senderPort())
                           .arg(payload.size());
        if (!payload.isEmpty())
            line += u' ' + QString::fromLatin1(payload.toHex());
        printEvent(line);

        const QHostAddress address = request.senderAddress();
        const quint16 port = quint16(request.senderPort());
        QTimer::singleShot(m_delayMs, this, [this, address, port] { answer(address, port); });
    }
}

void DeviceSimulator::answer(const QHostAddress &address, quint16 port)
{
    const SendReport report = m_sender.sendRound(address, port);
    if (report.retries > 0)
        printEvent(u"retried %1 sends after a full send buffer"_s.arg(report.retries));
    printEvent(u"answered %1 datagrams"_s.arg(report.sent));
    if (!report.error.isEmpty()) {
        emit failed(report.error);
        return;
    }
    ++m_answered;
    if (m_requestLimit > 0 && m_answered == m_requestLimit)
        emit finished();
}
