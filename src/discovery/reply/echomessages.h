#pragma once

#include "discovery/common/ports.h"
#include "discovery/reply/devicerecord.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The discovery exchange: one fixed request out, any number of labelled text answers back. Its
// ports, ScannerPort and DevicePort, are in ports.h.
namespace Discovery {
inline constexpr auto BroadcastHost = "255.255.255.255";
} // namespace Discovery

// The keys of a device answer, in the order a device sends them. All ASCII.
inline constexpr std::array<QLatin1StringView, 5> ReplyKeys = {
    QLatin1StringView("mac-address: "),   QLatin1StringView("sw-version: "),
    QLatin1StringView("serial-number: "), QLatin1StringView("display: "),
    QLatin1StringView("description: "),
};

// The request text, "hip/1.0", a line feed and "request: echo": 21 characters, sent as
// 21 bytes.
QString EchoRequest();

// Cuts the device fields out of one received text. Gives no result when the text is no
// device answer (no "mac-address: " in it) and when it cannot be cut cleanly: one of the
// end keys is missing, or stands before the key whose value it ends.
std::optional<DeviceRecord> ParseEchoReply(QStringView reply);
