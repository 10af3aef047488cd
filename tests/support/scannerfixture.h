#pragma once

#include "support/privatenetwork.h"
#include "table/devicetable.h"
#include "window/udpserve.h"

#include <QLabel>

#include <memory>

// The scanner's window, loaded and shown, with the devices' side of the network beside it.
struct Scanner
{
    DeviceSide devices;
    std::unique_ptr<UDPServe> window;

    void open()
    {
        window = std::make_unique<UDPServe>();
        window->show();
    }
    DeviceTable &table() const { return *window->deviceTable(); }
    QString caption() const { return window->tFoundDevice->text(); }
};
