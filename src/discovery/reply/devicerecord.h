#pragma once

#include <QString>

// The four device fields cut out of one device answer. The values are kept exactly as
// they stood in the answer: line breaks and blanks around them are part of them.
struct DeviceRecord
{
    QString macAddress;
    QString swVersion;
    QString serialNumber;
    QString description;

    friend bool operator==(const DeviceRecord &, const DeviceRecord &) = default;
};
