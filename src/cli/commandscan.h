#pragma once

#include "cli/scanoptions.h"

#include <QString>
#include <QStringList>

#include <functional>

class Scan;
struct ScanEnd;

// What the command and the watch do alike with a scan of theirs.

// Sets the scan up as the options ask (the command's words, the adapters named with
// --interface, the listening time, --count) and lays the table's header. False where no adapter
// named is fit: `warn` has been told why.
bool PrepareScan(Scan &scan, const ScanOptions &options,
                 const std::function<void(const QString &)> &warn);

// The warnings of a scan that listened: the answers lost, those left out of the full table.
QStringList ScanEndWarnings(const ScanEnd &end);

// Whether the scan found enough: with --count, a script waits for its devices.
bool FoundEnough(const ScanEnd &end, const ScanOptions &options);
