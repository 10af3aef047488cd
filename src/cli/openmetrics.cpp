/*
 * Turns the figures of one scan into a metrics text. OpenMetricsText appends one family after
 * another to a single string, each opened by the header lines from family(), and converts the
 * whole to UTF-8 at the end. What devices said about themselves passes through LabelValue on its
 * way in, while names and help texts are literals. Nothing is kept between calls.
 */
#include "cli/openmetrics.h"

#include "cli/devicefields.h"
#include "table/celltext.h"
#include "table/devicetable.h"

#include <QStringList>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The info series' labels, each named as the device's field it gives.
constexpr std::array<std::pair<QStringView, QString WatchedDevice::*>, 5> InfoLabels {{
    {DeviceField::MacAddress, &WatchedDevice::macAddress},
    {DeviceField::IpAddress, &WatchedDevice::ipAddress},
    {DeviceField::SerialNumber, &WatchedDevice::serialNumber},
    {DeviceField::SwVersion, &WatchedDevice::swVersion},
    {DeviceField::Description, &WatchedDevice::description},
}};

// The unit line is left out when no unit is given. A name with a unit must end in that unit, as
// the two "_seconds" families do, or strict OpenMetrics parsers refuse it.
QString family(QStringView name, QStringView help, QStringView unit = {})
{
    QString text = u"# HELP %1 %2\n# TYPE %1 gauge\n"_s.arg(name, help);
    if (!unit.isEmpty())
        text += u"# UNIT %1 %2\n"_s.arg(name, unit);
    return text;
}

// Fixed notation with three decimals: 1.5 gives "1.500", and a time since the epoch keeps its
// milliseconds and never turns into exponent form.
QString number(double value)
{
    return QString::number(value, 'f', 3);
}

} // namespace

// The cut comes before the escaping, so it can never split an escape; the result may therefore be
// longer than the text kept.
QString LabelValue(QStringView text)
{
    // A cell keeps at most MaxCellLength characters and the mark that it was cut.
    const QStringView kept = text.left(DeviceTable::MaxCellLength + 1);
    QString plain;
    plain.reserve(kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const QChar c = kept[i];
        // A pair is copied whole and the index moves past its second half. Where the cut above
        // parted a pair, the high half is left alone at the end and becomes U+FFFD below.
        if (c.isHighSurrogate() && i + 1 < kept.size() && kept[i + 1].isLowSurrogate()) {
            plain.append(c);
            plain.append(kept[++i]);
        } else if (c.isSurrogate()) {
            plain.append(QChar::ReplacementCharacter);
        } else {
            plain.append(c);
        }
    }
    // Line feeds stay line feeds, for the format's own escape; every other hidden character
    // is written out.
    QStringList lines = plain.split(u'\n');
    // Must run before the loop below, which doubles the backslash of each escape made here: ESC
    // becomes \x1B and goes out as \\x1B, which a parser reads back as \x1B.
    for (QString &line : lines)
        line = VisibleText(line, KeptControls::None, Backslashes::AsTheyAre);
    QString escaped;
    for (const QChar c : lines.join(u'\n')) {
        if (c == u'\\')
            escaped += u"\\\\"_s;
        else if (c == u'"')
            escaped += u"\\\""_s;
        else if (c == u'\n')
            escaped += u"\\n"_s;
        else
            escaped += c;
    }
    return escaped;
}

QByteArray OpenMetricsText(const ScanFigures &figures)
{
    QString text = family(u"vantrel_scan_devices", u"Devices that answered the last scan.");
    text += u"vantrel_scan_devices %1\n"_s.arg(figures.devices.size());

    text += family(u"vantrel_scan_device_info",
                   u"A device that answered the last scan, 1 for each, by MAC address.");
    // Without devices the family keeps its header lines and has no series; the count above then
    // says 0.
    for (const WatchedDevice &device : figures.devices) {
        QStringList labels;
        for (const auto &[name, value] : InfoLabels)
            labels.append(u"%1=\"%2\""_s.arg(name, LabelValue(device.*value)));
        text += u"vantrel_scan_device_info{%1} 1\n"_s.arg(labels.join(u','));
    }

    text += family(u"vantrel_scan_lost_answers",
                   u"Answers the system dropped in the last scan: its receive buffer overflowed.");
    text += u"vantrel_scan_lost_answers %1\n"_s.arg(figures.lostAnswers);
    text += family(u"vantrel_scan_answers_over_table",
                   u"Device answers in the last scan that found the table's %1 rows taken: "
                   u"they were left out."_s.arg(DeviceTable::MaxDataRows));
    text += u"vantrel_scan_answers_over_table %1\n"_s.arg(figures.answersOverTable);
    text += family(u"vantrel_scan_duration_seconds", u"How long the last scan took.", u"seconds");
    text += u"vantrel_scan_duration_seconds %1\n"_s.arg(number(figures.durationSeconds));
    text += family(u"vantrel_scan_last_success_timestamp_seconds",
                   u"When the last scan that could listen ended, in seconds since the epoch.",
                   u"seconds");
    text += u"vantrel_scan_last_success_timestamp_seconds %1\n"_s.arg(
        number(figures.lastSuccessSeconds));
    // OpenMetrics allows nothing after this mark, so a new family belongs above it.
    text += u"# EOF\n"_s;
    return text.toUtf8();
}
