#pragma once

#include "discovery/reply/devicerecord.h"

#include <QString>

#include <optional>

// A device answer that took a row of the table, with what the endpoint knew of the datagram
// that brought it: taken as that datagram was received, so that it never depends on when the
// event is handled.
struct PlacedDevice
{
    DeviceRecord record;
    QString sender; // the address the answer came from
    QString adapter; // the network adapter it came in through; empty: not known
    std::optional<qint64> receivedMs; // from the request to the answer
    int row = 0; // from 1
};
