#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// How datagram payloads and texts map onto each other.
//
// A payload that is valid UTF-8 reads as UTF-8; any other payload reads one character per byte
// (Latin-1), so that no byte is lost and an ASCII payload reads the same either way.
QString DecodeDatagram(QByteArrayView payload);
// Texts go out as UTF-8; the scanner itself sends only ASCII.
QByteArray EncodeDatagram(QStringView text);
