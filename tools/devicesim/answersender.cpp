#include "answersender.h"

#include <algorithm>
#include <random>

#include <sched.h>

using namespace Qt::StringLiterals;

namespace {

// Random bytes, of a random size from 0 to maximumSize.
QByteArray randomPayload(std::mt19937 &generator, qsizetype maximumSize)
{
    QByteArray payload(std::uniform_int_distribution<qsizetype>(0, maximumSize)(generator),
                       Qt::Uninitialized);
    for (char &byte : payload)
        byte = char(generator());
    return payload;
}

// Datagrams sent from two processors wait in two of the system's queues, which it may empty in
// either order. While a round of answers leaves, the simulator keeps to the processor it is on,
// so that they arrive in the order sent; between rounds it may go where the system sends it.
class OneProcessorWhileSending
{
public:
    OneProcessorWhileSending()
    {
        const int processor = ::sched_getcpu();
        if (processor < 0 || ::sched_getaffinity(0, sizeof m_before, &m_before) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        m_pinned = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessorWhileSending()
    {
        if (m_pinned)
            ::sched_setaffinity(0, sizeof m_before, &m_before);
    }
    Q_DISABLE_COPY_MOVE(OneProcessorWhileSending)

private:
    cpu_set_t m_before {};
    bool m_pinned = false;
};

} // namespace

QString AnswerSender::prepare(const SimulatorSettings &settings)
{
    if (settings.devices.isEmpty())
        return u"no devices to answer for"_s;
    if (settings.separateHosts)
        return prepareHosts(settings);
    return settings.burstCount > 0 ? prepareBurst(settings) : prepareDevices(settings);
}

void AnswerSender::storePayloads(const QList<QByteArray> &malformed, qsizetype burstCount,
                                 qsizetype burstSize, BurstPayload kind)
{
    // A fixed seed: every run sends the same datagrams.
    std::mt19937 generator(1010);
    std::vector<qsizetype> sizes;
    sizes.reserve(size_t(malformed.size() + burstCount));
    // Growing the buffer a million times over would cost more than building the texts.
    m_payloads.reserve(burstCount * std::max<qsizetype>(burstSize, 120));
    for (const QByteArray &payload : malformed) {
        m_payloads += payload;
        sizes.push_back(payload.size());
    }
    for (qsizetype index = 1; index <= burstCount; ++index) {
        QByteArray answer;
        if (kind == BurstPayload::Random)
            answer = randomPayload(generator, burstSize > 0 ? burstSize : MaximumDatagramSize);
        else if (kind == BurstPayload::Answer)
            answer = burstAnswerText(index, burstSize);
        else if (kind == BurstPayload::Filler)
            answer = QByteArray(burstSize > 0 ? burstSize : MaximumDatagramSize, 'x');
        m_payloads += answer;
        sizes.push_back(answer.size());
    }

    // The buffer is complete, so views into it stay valid.
    m_payloadViews.reserve(sizes.size());
    qsizetype offset = 0;
    for (const qsizetype size : sizes) {
        m_payloadViews.emplace_back(m_payloads.constData() + offset, size);
        offset += size;
    }
}

QString AnswerSender::prepareDevices(const SimulatorSettings &settings)
{
    for (const SimulatedDevice &device : settings.devices) {
        const quint32 address = device.address.toIPv4Address();
        if (m_deviceSenders.contains(address))
            continue;
        auto sender = std::make_unique<UdpSender>();
        if (QString error = sender->open(address, settings.sourcePort); !error.isEmpty())
            return error;
        m_deviceSenders.emplace(address, std::move(sender));
    }

    const SimulatedDevice &first = settings.devices.constFirst();
    QList<QByteArray> payloads;
    for (const MalformedKind kind : settings.malformed)
        payloads.append(malformedPayload(kind, first));
    for (const SimulatedDevice &device : settings.devices)
        payloads.append(answerText(device));
    storePayloads(payloads, 0);

    const qsizetype malformedCount = settings.malformed.size();
    for (size_t i = 0; i < m_payloadViews.size(); ++i) {
        const SimulatedDevice &device = qsizetype(i) < malformedCount
            ? first
            : settings.devices.at(qsizetype(i) - malformedCount);
        UdpSender *sender = m_deviceSenders.at(device.address.toIPv4Address()).get();
        m_outgoing.push_back(Outgoing {sender, UdpSender::Datagram {m_payloadViews[i], 0}});
    }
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

    // Fails here, before listening, rather than on the first request.
    if (QString error = UdpSender::checkLocalAddresses(sources); !error.isEmpty())
        return error;
    m_burstSender = std::make_unique<UdpSender>();
    if (QString error = m_burstSender->open(0, settings.sourcePort); !error.isEmpty())
        return error;
    m_burstSender->setBatchPause(std::chrono::microseconds(settings.burstPauseUs));

    const SimulatedDevice &first = settings.devices.constFirst();
    QList<QByteArray> malformed;
    for (const MalformedKind kind : settings.malformed)
        malformed.append(malformedPayload(kind, first));
    storePayloads(malformed, settings.burstCount, settings.burstSize, settings.burstPayload);

    m_burstDatagrams.reserve(m_payloadViews.size());
    const size_t malformedCount = size_t(malformed.size());
    for (size_t i = 0; i < m_payloadViews.size(); ++i) {
        const quint32 source
            = i < malformedCount ? sources.front() : sources[(i - malformedCount) % sources.size()];
        m_burstDatagrams.push_back(UdpSender::Datagram {m_payloadViews[i], source});
    }
    return {};
}

QString AnswerSender::prepareHosts(const SimulatorSettings &settings)
{
    // One unbound socket that sends each answer from its device's address: thousands of hosts
    // need no socket each.
    std::vector<quint32> sources;
    for (const SimulatedDevice &device : settings.devices)
        sources.push_back(device.address.toIPv4Address());
    if (QString error = UdpSender::checkLocalAddresses(sources); !error.isEmpty())
        return error;
    m_burstSender = std::make_unique<UdpSender>();
    if (QString error = m_burstSender->open(0, settings.sourcePort); !error.isEmpty())
        return error;

    QList<QByteArray> payloads;
    for (const SimulatedDevice &device : settings.devices)
        payloads.append(answerText(device));
    storePayloads(payloads, 0);
    for (size_t i = 0; i < m_payloadViews.size(); ++i) {
        m_burstDatagrams.push_back(UdpSender::Datagram {m_payloadViews[i], sources[i]});
        m_hostDatagrams[sources[i]].push_back(m_burstDatagrams.back());
    }
    return {};
}

SendReport AnswerSender::sendHostAnswers(quint32 host, const QHostAddress &address, quint16 port)
{
    const auto found = m_hostDatagrams.find(host);
    if (found == m_hostDatagrams.end())
        return {};
    return m_burstSender->send(address.toIPv4Address(), port, found->second);
}

SendReport AnswerSender::sendBurstSlice(const QHostAddress &address, quint16 port, qsizetype first,
                                        qsizetype count)
{
    const OneProcessorWhileSending oneProcessor;
    return m_burstSender->send(address.toIPv4Address(), port,
                               std::span(m_burstDatagrams).subspan(size_t(first), size_t(count)));
}

SendReport AnswerSender::sendRound(const QHostAddress &address, quint16 port)
{
    const OneProcessorWhileSending oneProcessor;
    const quint32 destination = address.toIPv4Address();
    if (m_burstSender)
        return m_burstSender->send(destination, port, m_burstDatagrams);

    SendReport round;
    for (const Outgoing &outgoing : m_outgoing) {
        const SendReport report = outgoing.sender->send(destination, port, {&outgoing.datagram, 1});
        round.sent += report.sent;
        round.retries += report.retries;
        if (!report.error.isEmpty()) {
            round.error = report.error;
            break;
        }
    }
    return round;
}
