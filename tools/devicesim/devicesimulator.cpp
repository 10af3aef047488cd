#include "devicesimulator.h"

#include "deviceanswers.h"

#include <QNetworkDatagram>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

// Datagrams sent at most in one turn of the event loop.
constexpr qsizetype SliceSize = 64;

// Changes of the wall clock do not touch this clock, and processes on the same machine share it,
// so a test can compare the printed value with its own reading.
qint64 monotonicNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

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
    m_answerAnything = settings.answerAnything;
    m_separateHosts = settings.separateHosts;
    m_hostsBroadcast = settings.hostsBroadcast;
    m_requestLimit = settings.requestLimit;
    m_burstRate = settings.burstRate;
    m_floodSeconds = settings.floodSeconds;

    // The answers must be ready before the bind, since requests can arrive from then on. The
    // listening line comes last, so whoever reads it knows the port is open.
    if (QString error = m_sender.prepare(settings); !error.isEmpty())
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
    // Drains the socket, because readyRead is not emitted again while a datagram is left unread.
    while (m_listener.hasPendingDatagrams()) {
        const QNetworkDatagram request = m_listener.receiveDatagram();
        const QByteArray payload = request.data();
        // A device answers its request alone: answering whatever comes, to whatever source
        // address it claims, would let one spoofed datagram aim a reply round at anybody.
        bool answered = m_answerAnything || payload == requestText();
        // A host hears what was sent to its own address or to a broadcast of its network.
        const quint32 destination = request.destinationAddress().toIPv4Address();
        const bool toEveryHost = destination == 0xffffffff || destination == m_hostsBroadcast;
        if (m_separateHosts && !toEveryHost && !m_sender.isHost(destination))
            answered = false;
        // m_received counts at arrival, m_answered after the round. With a limit of 1, a second
        // request that comes during the delay is dropped here without a line, though nothing has
        // been answered yet.
        if (answered && m_requestLimit > 0 && m_received >= m_requestLimit)
            continue;
        QString line = u"%1 %2:%3"_s.arg(answered ? u"request from"_s : u"ignored"_s)
                           .arg(request.senderAddress().toString())
                           .arg(request.senderPort());
        if (m_separateHosts)
            line += u" to "_s + request.destinationAddress().toString();
        line += u" %1 bytes"_s.arg(payload.size());
        if (!payload.isEmpty())
            line += u' ' + QString::fromLatin1(payload.toHex());
        printEvent(line);
        if (!answered)
            continue;
        ++m_received;

        const QHostAddress address = request.senderAddress();
        const quint16 port = quint16(request.senderPort());
        const quint32 host = m_separateHosts && !toEveryHost ? destination : 0;
        QTimer::singleShot(m_delayMs, this,
                           [this, address, port, host] { answer(address, port, host); });
    }
}

void DeviceSimulator::answer(const QHostAddress &address, quint16 port, quint32 host)
{
    if (host != 0) {
        reportRound(m_sender.sendHostAnswers(host, address, port));
        return;
    }
    if (m_burstRate > 0 || m_floodSeconds > 0) {
        m_waiting.append(Target {address, port});
        if (!m_stream)
            startStream();
        return;
    }
    reportRound(m_sender.sendRound(address, port));
}

void DeviceSimulator::startStream()
{
    m_stream = Stream {};
    m_stream->target = m_waiting.takeFirst();
    m_stream->clock.start();
    sendSlice();
}

void DeviceSimulator::sendSlice()
{
    Stream &stream = *m_stream;
    const qsizetype length = m_sender.burstLength();
    const double elapsed = double(stream.clock.nsecsElapsed());
    const bool done
        = m_floodSeconds > 0 ? elapsed >= m_floodSeconds * 1e9 : stream.sent.sent >= length;
    if (done) {
        const SendReport round = stream.sent;
        m_stream.reset();
        reportRound(round);
        if (!m_waiting.isEmpty())
            startStream();
        return;
    }

    qsizetype count = std::min(SliceSize, length - stream.next);
    if (m_floodSeconds == 0)
        count = std::min(count, length - stream.sent.sent);
    if (m_burstRate > 0)
        count = std::min(count, qsizetype(elapsed * m_burstRate / 1e9) + 1 - stream.sent.sent);
    if (count > 0) {
        const SendReport slice = m_sender.sendBurstSlice(stream.target.address, stream.target.port,
                                                         stream.next, count);
        stream.sent.sent += slice.sent;
        stream.sent.retries += slice.retries;
        if (!slice.error.isEmpty()) {
            emit Failed(slice.error);
            return;
        }
        stream.next = (stream.next + count) % length;
    }
    // A paced burst waits for its next datagram, to the next millisecond.
    int waitMs = 0;
    if (m_burstRate > 0) {
        const double due = double(stream.sent.sent) * 1e9 / m_burstRate;
        waitMs = int(std::ceil(std::max(0.0, due - double(stream.clock.nsecsElapsed())) / 1e6));
    }
    QTimer::singleShot(waitMs, Qt::PreciseTimer, this, &DeviceSimulator::sendSlice);
}

void DeviceSimulator::reportRound(const SendReport &report)
{
    if (report.retries > 0)
        printEvent(u"retried %1 sends after a full send buffer"_s.arg(report.retries));
    printEvent(u"answered %1 datagrams"_s.arg(report.sent));
    printEvent(u"last sent at %1"_s.arg(monotonicNanoseconds()));
    if (!report.error.isEmpty()) {
        emit Failed(report.error);
        return;
    }
    ++m_answered;
    if (m_requestLimit > 0 && m_answered == m_requestLimit)
        emit Finished();
}
