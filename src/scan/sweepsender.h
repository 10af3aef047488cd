#pragma once

#include <QByteArray>
#include <QtGlobal>

// Where a sweep hands each request: the scan's endpoint in the programs. A sender tells a full
// send buffer, which empties as the system sends what waits, from a refusal for good, so that
// the sweep retries the one and counts the other.
class SweepSender
{
public:
    enum class Status {
        Sent,
        // No room now (a full send buffer, or the call was interrupted): the same request may
        // go again later.
        BufferFull,
        // Refused for good; `error` says why.
        Refused,
    };
    struct Result
    {
        Status status = Status::Sent;
        // The system's code for a refusal, whose words SystemErrorText gives.
        int error = 0;
    };

    SweepSender() = default;
    virtual ~SweepSender() = default;
    SweepSender(const SweepSender &) = delete;
    SweepSender &operator=(const SweepSender &) = delete;

    // False once nothing more can be sent (the socket closed or gone): the sweep stops.
    virtual bool isOpen() const = 0;
    // Sends `payload` to one IPv4 address (host byte order), without waiting.
    virtual Result send(quint32 address, const QByteArray &payload) = 0;
};
