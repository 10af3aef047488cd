#include "discovery/endpoint/datagramreader.h"

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>

// The portable variant: the socket is read on the owner's thread, when it reports datagrams
// and whenever the owner takes.
struct DatagramReader::Private
{
    Private(QUdpSocket &socket, QObject *owner, std::function<void()> arrived)
        : socket(socket)
        , owner(owner)
        , arrived(std::move(arrived))
    { }

    QUdpSocket &socket;
    QObject *const owner;
    const std::function<void()> arrived;
    QMetaObject::Connection readyRead;
    QByteArray buffer = QByteArray(65536, Qt::Uninitialized); // holds the largest datagram
    DatagramBatch read;
    qsizetype heldBytes = 0; // read and not yet released by the owner
    qsizetype heldPeak = 0;

    void readWaiting(bool reported);
};

const int DatagramReader::GroupSize = 1;

// The portable variant reads one socket: any others close with the vector.
DatagramReader::DatagramReader(QUdpSocket &socket, std::vector<Descriptor>, QObject *owner,
                               std::function<void()> arrived, std::optional<CastCounters>)
    : d(std::make_unique<Private>(socket, owner, std::move(arrived)))
{ }

DatagramReader::~DatagramReader()
{
    QObject::disconnect(d->readyRead);
}

Outcome DatagramReader::start()
{
    d->readyRead = QObject::connect(&d->socket, &QUdpSocket::readyRead, d->owner, [this] {
        d->readWaiting(true);
        // Through the event loop, as on Linux: what `arrived` does may end this reader.
        if (!d->read.datagrams.isEmpty())
            QMetaObject::invokeMethod(d->owner, d->arrived, Qt::QueuedConnection);
    });
    // Anything that came in between the bind and the connection is waiting already.
    if (d->socket.hasPendingDatagrams())
        QMetaObject::invokeMethod(d->owner, d->arrived, Qt::QueuedConnection);
    return Outcome::success();
}

QList<DatagramBatch> DatagramReader::take(bool)
{
    d->readWaiting(false);
    if (d->read.datagrams.isEmpty())
        return {};
    d->heldBytes += d->read.heldCost();
    return {std::exchange(d->read, {})};
}

void DatagramReader::release(qsizetype bytes)
{
    d->heldBytes -= bytes;
}

qsizetype DatagramReader::heldPeak() const
{
    return d->heldPeak;
}

qint64 DatagramReader::droppedCount() const
{
    // Qt's socket does not tell.
    return 0;
}

bool DatagramReader::waitForMore(std::chrono::nanoseconds)
{
    // Arrivals are taken when the socket reports them.
    return false;
}

// Reads every datagram waiting, as long as there is room. Qt reports datagrams again only after a
// read, and a report may come for datagrams that were taken since: so a report always gets a read,
// even if that finds nothing.
void DatagramReader::Private::readWaiting(bool reported)
{
    while (heldBytes + read.heldCost() < HeldBytesLimit
           && (reported || socket.hasPendingDatagrams())) {
        reported = false;
        QHostAddress sender;
        const qint64 size = socket.readDatagram(buffer.data(), buffer.size(), &sender);
        if (size < 0)
            break;
        bool fromIPv4 = false;
        const quint32 address = sender.toIPv4Address(&fromIPv4);
        // Qt's socket tells neither the adapter nor the time of receipt: the time of reading
        // stands for it.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        read.append(buffer.constData(), size, address, fromIPv4, 0,
                    std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        heldPeak = std::max(heldPeak, heldBytes + read.heldCost());
    }
}
