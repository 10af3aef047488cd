#pragma once

#include "scan/sweepsender.h"

#include <QPointer>

class UDPEndpoint;

// A sweep's sender over the scan's endpoint, to its remote port. An endpoint that goes away or
// closes ends the sending.
class EndpointSweepSender : public SweepSender
{
public:
    explicit EndpointSweepSender(UDPEndpoint &endpoint);

    bool isOpen() const override;
    Result send(quint32 address, const QByteArray &payload) override;

private:
    QPointer<UDPEndpoint> m_endpoint;
};
