#pragma once

#include "parsed.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <QStringView>

#include <optional>

struct SimulatedDevice
{
    QHostAddress address;
    QByteArray macAddress;
    QByteArray swVersion;
    QByteArray serialNumber;
    QByteArray description;
};

enum class MalformedKind {
    Empty,
    NoMac,
    CapitalKeys,
    EmptyMac,
    MissingDisplay,
    Markup,
    Control,
    InvalidUtf8,
    Huge,
    Request,
};

// The largest payload of one IPv4 UDP datagram.
inline constexpr qsizetype MaximumDatagramSize = 65507;

QByteArray requestText();
QByteArray answerText(const SimulatedDevice &device);
// The answer of the index-th device of a burst, counted from 1. With a size (at least
// LongestBurstAnswer), the description is padded with a blank and x's to make it that long.
QByteArray burstAnswerText(qsizetype index, qsizetype size = 0);
// The longest unpadded burst answer: that of device 1000000.
inline constexpr qsizetype LongestBurstAnswer = 116;
QList<SimulatedDevice> defaultDevices();

// "ADDRESS,MAC,SW,SERIAL,DESCRIPTION"; the description is everything after the fourth comma.
Parsed<SimulatedDevice> parseDevice(QStringView text);
// One device a line; blank lines and lines starting with # are skipped. The origin (a file
// name) prefixes error messages.
Parsed<QList<SimulatedDevice>> parseDeviceList(QStringView contents, const QString &origin);

QStringList malformedKindNames();
QString malformedKindHelp(MalformedKind kind);
std::optional<MalformedKind> malformedKindFromName(QStringView name);
QByteArray malformedPayload(MalformedKind kind, const SimulatedDevice &device);
