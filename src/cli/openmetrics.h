#pragma once

#include "cli/watcheddevice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

// What one scan gives the node exporter's textfile collector.
struct ScanFigures
{
    QList<WatchedDevice> devices; // one per MAC address
    qint64 lostAnswers = 0;
    qint64 answersOverTable = 0; // device answers that found every row of the table taken
    double durationSeconds = 0;
    double lastSuccessSeconds = 0; // the end of the scan, in seconds since the Unix epoch
};

// A text from the network as a label value: hidden characters written out as escapes
// (\x1B, \u202E), lone surrogates replaced, then the backslash, the double quote and the line
// feed escaped as the exposition format requires. Never more than the table's cell keeps.
QString LabelValue(QStringView text);

// The text exposition format, which the node exporter's textfile collector reads and
// OpenMetrics parsers read as well: every family with HELP and TYPE, the device info as a
// gauge of 1 per device, ended by "# EOF". Metric and label names are fixed; only label
// values come from the network.
QByteArray OpenMetricsText(const ScanFigures &figures);
