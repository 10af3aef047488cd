#include "scan/endpointsweepsender.h"

#include "discovery/endpoint/udpendpoint.h"

#include <cerrno>

EndpointSweepSender::EndpointSweepSender(UDPEndpoint &endpoint)
    : m_endpoint(&endpoint)
{ }

bool EndpointSweepSender::isOpen() const
{
    return m_endpoint && m_endpoint->isBound();
}

SweepSender::Result EndpointSweepSender::send(quint32 address, const QByteArray &payload)
{
    const int error = m_endpoint->sendPayloadTo(address, payload);
    if (error == 0)
        return {Status::Sent, 0};
    // Room comes as the system sends what waits.
    if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR)
        return {Status::BufferFull, error};
    return {Status::Refused, error};
}
