#pragma once

#include "discovery/reply/codepage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// How datagram payloads and texts map onto each other.
//
// A payload that is valid UTF-8 reads as UTF-8, a byte order mark as a character like any
// other. Any other payload reads in the legacy code page given (that of the user's locale, see
// CodePage::ofEnvironment), so that a device made for a desktop of that language shows its
// text; the keys of an answer (ReplyKeys) read as themselves wherever they stand, whatever
// bytes come before them. An ASCII payload reads the same either way.
QString DecodeDatagram(QByteArrayView payload, const CodePage &legacy);
// Texts go out as UTF-8; the scanner itself sends only ASCII.
QByteArray EncodeDatagram(QStringView text);
