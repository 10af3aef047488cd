#pragma once

#include "datagrambatch.h"
#include "outcome.h"

#include <QList>

#include <chrono>
#include <functional>
#include <memory>

class QObject;
class QUdpSocket;

// Takes the datagrams that reach a bound socket out of it as soon as they are there, and
// holds them in batches until the socket's owner takes them.
//
// Two variants, chosen when the project is configured: on Linux a thread of the reader's own
// drains the socket with recvmmsg(2), even while the owner's thread is busy; the portable one
// reads through QUdpSocket on the owner's thread, whenever the owner takes.
class DatagramReader
{
public:
    // `arrived` is called on `owner`'s thread, through its event loop, when datagrams wait
    // and the owner has taken everything before them.
    DatagramReader(QUdpSocket &socket, QObject *owner, std::function<void()> arrived);
    ~DatagramReader();

    DatagramReader(const DatagramReader &) = delete;
    DatagramReader &operator=(const DatagramReader &) = delete;

    Outcome start();
    // Takes every batch read so far. Unless the owner will take again on its own
    // (`willTakeAgain`), the next batch read calls `arrived`.
    QList<DatagramBatch> take(bool willTakeAgain);
    // Waits up to `limit` for datagrams that take() would give; false when none came or the
    // variant cannot wait.
    bool waitForMore(std::chrono::nanoseconds limit);

private:
    struct Private;
    const std::unique_ptr<Private> d;
};
