#pragma once

#include "discovery/common/outcome.h"

#include <QByteArray>
#include <QString>

#include <functional>

// How a write of an output file ended. A refusal wrote nothing: the name is not one the
// command writes through (a symbolic link, anything but a regular file, another user's file,
// or a file in a folder that other users may change), and trying again changes nothing. Any
// other failure (a full disk) may pass.
struct OutputFileOutcome
{
    Outcome outcome = Outcome::success();
    bool refused = false;
};

// Replaces the file at `path` with `bytes`, whole: they are written to a new file beside it,
// made for this write alone under a random name, flushed to the disk, then renamed over
// `path`, so that a reader sees the old file or the new one, never half of one, and the new
// file is left behind on no failure. A new file gets the mode 0644 less the umask; a file
// replaced keeps its mode only where that is narrower (0600 stays 0600, 0666 becomes 0644
// less the umask), and its group where this user may give it (otherwise no group has access).
// The error text says why, without the path.
OutputFileOutcome WriteOutputFile(const QString &path, const QByteArray &bytes);

// The same, with the random part of each temporary name taken from `randomPart`: for tests,
// which plant the names it gives.
OutputFileOutcome WriteOutputFile(const QString &path, const QByteArray &bytes,
                                  const std::function<QByteArray()> &randomPart);

// A new random part for a temporary name: 16 hexadecimal digits from the system's generator.
QByteArray RandomNamePart();
