#pragma once

#include "discovery/common/outcome.h"
#include "scan/scantargets.h"

#include <QList>
#include <QString>

// The targets the window asks beyond the attached networks, kept across starts: one a line in
// the file "targets" of the scanner's folder in the user's configuration
// ($XDG_CONFIG_HOME/vantrel-scanner, ~/.config/vantrel-scanner by default). It is the one
// thing the window keeps; without targets there is no file.

// Where the file lives, for this user.
QString TargetsFilePath();

// What the file holds: its text, and the targets read from it, or why they could not be.
struct StoredTargets
{
    // For Other Networks…, to be corrected there; empty where a line is longer than
    // MaxShownLine, which no list of targets holds and which would take seconds to lay out.
    QString text;
    QList<ScanTarget> targets;
    QString errorText; // names the file and what is wrong; empty where no file is
};

// The longest line of the file that the dialog is given: a hundred targets and more.
inline constexpr qsizetype MaxShownLine = 4096;

// At most this many bytes are read: far more than the most targets one scan may hold, written
// one a line.
inline constexpr qint64 MaxTargetsFileSize = 1024 * 1024;

// Reads the file, where there is one, without waiting for anyone (ReadBoundedFile): a file
// larger than MaxTargetsFileSize, or anything but a regular file, is refused unread.
StoredTargets ReadTargetsFile(const QString &path);

// Replaces the file with the targets, one a line, once it is written whole; no targets remove
// it.
Outcome WriteTargetsFile(const QString &path, const QList<ScanTarget> &targets);
