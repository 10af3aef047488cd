#pragma once

#include "cli/devicewatch.h"
#include "cli/outputcharset.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The forms a watch prints its events in.

// A moment as RFC 3339 has it, to the millisecond, with the offset of its time zone written
// out (+01:00, and +00:00 rather than Z): 2026-12-19T05:30:00.250+01:00.
QString Rfc3339(const QDateTime &time);

// One event as a JSON line for programs: "event" (appeared, changed or gone), "time", the
// device's fields as --format json gives them (JsonFields), and for a change "was", the
// fields before.
QByteArray EventJsonLine(const WatchEvent &event, const QDateTime &time);

// One event as a line for people on a terminal: the time, the event, the address and the MAC
// address, then what changed (field: before -> after) or the device's software version and
// description; text from the network made safe for the terminal. In the encoding `charset`,
// the locale's unless given, as the table is.
QByteArray ReadableEventLine(const WatchEvent &event, const QDateTime &time,
                             const OutputCharset &charset = OutputCharset());
