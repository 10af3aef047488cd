// The endpoint's handling of what the system hands it with each datagram, driven by made-up
// input. The first byte chooses what the rest drives:
//
// Even: the control data of one received message. The rest of the input is the control buffer
// as recvmsg(2) would leave it (any headers, lengths and payloads, truncated anywhere), read
// for the time of receipt, the destination and the drop count. Nothing may be read past the
// buffer's end; a value found must lie whole inside it.
//
// Odd: a run of the reader's calls on an ArrivalMerge of 1 to 8 sockets. The rest is a sequence
// of steps of three bytes: the operation and socket, then two arguments.
//   op 0-4  a datagram added to the socket: its size (0 to 255, or 65507 for 255) and how far
//           the clock moves before it; each socket's times never go back, as the system's do not
//   op 5-6  the socket seen empty now
//   op 7    the ready datagrams taken, in batches of a size the arguments give, every one held
//           where the first argument is odd
// Checked: every datagram comes out exactly once, with its bytes, its sender and its socket's
// order kept; each take gives them oldest first; a batch stays within its size unless one
// datagram alone exceeds it; what is held costs no less than its bytes by heldBytes(); and at
// the end, a take of everything leaves nothing held.
#include "discovery/endpoint/arrivaldetails.h"
#include "discovery/endpoint/arrivalmerge.h"
#include "discovery/endpoint/socketdrops.h"
#include "fuzzsupport.h"

#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr qsizetype LargestDatagram = 65507;

void readControl(const uint8_t *data, size_t size)
{
    // A buffer of exactly the input's size, as aligned as the system's: the sanitizer sees any
    // read past it.
    std::vector<unsigned char> buffer(data, data + size);
    msghdr header {};
    header.msg_control = buffer.empty() ? nullptr : buffer.data();
    header.msg_controllen = buffer.size();
    (void)ReceiveTimeOf(header);
    (void)SentToMany(header);
    (void)DropCountOf(header);
}

// Byte k of datagram `id`: every datagram's bytes differ from its neighbours'.
char patternByte(quint32 id, qsizetype k)
{
    return char((id * 131u + quint32(k) * 7u) & 0xff);
}

struct Sent
{
    int socket = 0;
    qint64 receivedNs = 0;
    qsizetype size = 0;
};

class MergeRun
{
public:
    explicit MergeRun(int sockets)
        : m_merge(sockets)
        , m_lastNs(size_t(sockets), 0)
        , m_nextInSocket(size_t(sockets), 0)
        , m_sentInSocket(size_t(sockets))
    { }

    void add(int socket, uint8_t sizeByte, uint8_t advance)
    {
        m_clock += advance;
        const qsizetype size = sizeByte == 255 ? LargestDatagram : sizeByte;
        const quint32 id = quint32(m_sent.size());
        std::vector<char> bytes(static_cast<size_t>(size));
        for (qsizetype k = 0; k < size; ++k)
            bytes[size_t(k)] = patternByte(id, k);
        // The datagram was received somewhat earlier than now, never before the socket's last
        // one or its last look found it empty.
        const qint64 receivedNs = std::max(m_lastNs[size_t(socket)], m_clock - advance / 2);
        m_lastNs[size_t(socket)] = receivedNs;
        m_merge.add(socket, bytes.data(), size, id, true, receivedNs);
        m_sent.push_back({socket, receivedNs, size});
        m_sentInSocket[size_t(socket)].push_back(id);
        m_heldBytes += size;
    }

    void seenEmpty(int socket)
    {
        m_lastNs[size_t(socket)] = std::max(m_lastNs[size_t(socket)], m_clock);
        m_merge.seenEmpty(socket, m_clock);
    }

    void take(qsizetype batchBytes, bool all)
    {
        const QList<DatagramBatch> batches = m_merge.takeReady(batchBytes, all);
        qint64 previousNs = std::numeric_limits<qint64>::min();
        for (const DatagramBatch &batch : batches) {
            FUZZ_REQUIRE(!batch.datagrams.isEmpty());
            FUZZ_REQUIRE(batch.datagrams.size() == 1 || batch.bytes.size() <= batchBytes);
            qsizetype offset = 0;
            for (const DatagramBatch::Datagram &datagram : batch.datagrams) {
                FUZZ_REQUIRE(datagram.offset == offset);
                FUZZ_REQUIRE(datagram.fromIPv4);
                FUZZ_REQUIRE(datagram.sender < m_sent.size());
                const quint32 id = datagram.sender;
                const Sent &sent = m_sent[id];
                FUZZ_REQUIRE(datagram.size == sent.size);
                FUZZ_REQUIRE(datagram.offset + datagram.size <= batch.bytes.size());
                for (qsizetype k = 0; k < datagram.size; ++k)
                    FUZZ_REQUIRE(batch.bytes[datagram.offset + k] == patternByte(id, k));
                // Its socket's next, so none is lost, doubled or overtaken within its socket.
                size_t &next = m_nextInSocket[size_t(sent.socket)];
                FUZZ_REQUIRE(next < m_sentInSocket[size_t(sent.socket)].size());
                FUZZ_REQUIRE(m_sentInSocket[size_t(sent.socket)][next] == id);
                ++next;
                FUZZ_REQUIRE(sent.receivedNs >= previousNs);
                previousNs = sent.receivedNs;
                offset += datagram.size;
                m_heldBytes -= datagram.size;
            }
            FUZZ_REQUIRE(offset == batch.bytes.size());
        }
        FUZZ_REQUIRE(m_merge.heldBytes() >= m_heldBytes);
    }

    void finish()
    {
        take(96 * 1024, true);
        FUZZ_REQUIRE(m_heldBytes == 0);
        FUZZ_REQUIRE(m_merge.heldBytes() == 0);
        for (size_t s = 0; s < m_nextInSocket.size(); ++s)
            FUZZ_REQUIRE(m_nextInSocket[s] == m_sentInSocket[s].size());
    }

private:
    ArrivalMerge m_merge;
    qint64 m_clock = 1'000'000;
    qsizetype m_heldBytes = 0;
    std::vector<qint64> m_lastNs;
    std::vector<Sent> m_sent;
    std::vector<size_t> m_nextInSocket;
    std::vector<std::vector<quint32>> m_sentInSocket;
};

void runMerge(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    const int sockets = 1 + data[0] % 8;
    MergeRun run(sockets);
    // Keeps one input cheap: a few megabytes of datagrams at most.
    int largeLeft = 64;
    for (size_t at = 1; at + 3 <= size; at += 3) {
        const int op = data[at] & 7;
        const int socket = (data[at] >> 3) % sockets;
        const uint8_t first = data[at + 1];
        const uint8_t second = data[at + 2];
        if (op <= 4) {
            if (first == 255 && largeLeft-- <= 0)
                continue;
            run.add(socket, first, second);
        } else if (op <= 6) {
            run.seenEmpty(socket);
        } else {
            const qsizetype batchBytes = 1 + qsizetype(second) * 512;
            run.take(batchBytes, (first & 1) != 0);
        }
    }
    run.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0)
        readControl(data + 1, size - 1);
    else
        runMerge(data + 1, size - 1);
    return 0;
}
