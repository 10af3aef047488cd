#pragma once

#include <QStringView>

// The names of a device's fields wherever they are written or read: JSON, the watch's events,
// the list of known devices, the metrics' labels.
namespace DeviceField {

inline constexpr QStringView Row = u"row";
inline constexpr QStringView IpAddress = u"ip_address";
inline constexpr QStringView SerialNumber = u"serial_number";
inline constexpr QStringView MacAddress = u"mac_address";
inline constexpr QStringView SwVersion = u"sw_version";
inline constexpr QStringView Description = u"description";
// Of the answer rather than the device.
inline constexpr QStringView Adapter = u"adapter";
inline constexpr QStringView ReceivedMs = u"received_ms";

} // namespace DeviceField
