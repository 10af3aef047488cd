/*
 * Builds the bytes a simulated device sends and reads device descriptions from text. Well-formed
 * answers go through keyedText(), which fixes the order and spelling of the keys, whether the
 * values come from a SimulatedDevice or from a burst index. The malformed kinds take their names
 * and help from one table, while malformedPayload() builds their bytes. Parsing runs from
 * parseDeviceList() to parseDevice() and stops at the first bad line. Nothing here keeps state
 * between calls.
 */
#include "deviceanswers.h"

#include <array>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

struct MalformedKindInfo
{
    MalformedKind kind;
    QStringView name;
    QStringView help;
};

// The lookups by kind and by name both walk this table, and its order is the order in which the
// kinds are listed to the user. A new enumerator needs a row here and a case in
// malformedPayload().
constexpr std::array malformedKinds {
    MalformedKindInfo {MalformedKind::Empty, u"empty", u"a datagram of zero bytes"},
    MalformedKindInfo {MalformedKind::NoMac, u"no-mac", u"an answer without the mac-address line"},
    MalformedKindInfo {MalformedKind::CapitalKeys, u"capital-keys",
                       u"an answer with its keys in capitals (MAC-ADDRESS: ...)"},
    MalformedKindInfo {MalformedKind::EmptyMac, u"empty-mac",
                       u"\"mac-address: \" followed directly by \"sw-version: \""},
    MalformedKindInfo {MalformedKind::MissingDisplay, u"missing-display",
                       u"an answer without the display line"},
    MalformedKindInfo {MalformedKind::Markup, u"markup",
                       u"an answer whose description is HTML markup"},
    MalformedKindInfo {MalformedKind::Control, u"control",
                       u"zero bytes and control characters in the values"},
    MalformedKindInfo {MalformedKind::InvalidUtf8, u"invalid-utf8",
                       u"the bytes C3 28 FF at the end of the description"},
    MalformedKindInfo {MalformedKind::Huge, u"huge",
                       u"65507 bytes: a filler line, then the five keys beyond character 32767"},
    MalformedKindInfo {MalformedKind::Request, u"request", u"the scanner's own request text"},
};

// Relies on a row for each enumerator: a kind without one would reach Q_UNREACHABLE(), which is
// undefined behaviour in a release build.
const MalformedKindInfo &infoFor(MalformedKind kind)
{
    for (const MalformedKindInfo &info : malformedKinds) {
        if (info.kind == kind)
            return info;
    }
    Q_UNREACHABLE();
}

// Puts one line feed between the lines and none at the end. Values go in as they are, without
// escaping, which lets malformedPayload() pass markup and control bytes through here.
QByteArray keyedText(QByteArrayView mac, QByteArrayView sw, QByteArrayView serial,
                     QByteArrayView description)
{
    QByteArray text;
    // The fixed text takes 13 + 13 + 16 + 25 = 67 bytes, so 72 plus the values holds the whole
    // answer without growing the buffer again.
    text.reserve(72 + mac.size() + sw.size() + serial.size() + description.size());
    text.append("mac-address: ")
        .append(mac)
        .append("\nsw-version: ")
        .append(sw)
        .append("\nserial-number: ")
        .append(serial)
        .append("\ndisplay: 1\ndescription: ")
        .append(description);
    return text;
}

SimulatedDevice device(const char *address, const char *mac, const char *sw, const char *serial,
                       const char *description)
{
    return SimulatedDevice {QHostAddress(QLatin1StringView(address)), mac, sw, serial, description};
}

} // namespace

QByteArray requestText()
{
    return "hip/1.0\nrequest: echo"_ba;
}

QByteArray answerText(const SimulatedDevice &device)
{
    return keyedText(device.macAddress, device.swVersion, device.serialNumber, device.description);
}

// Index 1 gives 02:56:54:00:00:01 and serial 00001; index 1000000, F4240 in hexadecimal, gives
// 02:56:54:0F:42:40 and F4240.
QByteArray burstAnswerText(qsizetype index, qsizetype size)
{
    // A locally administered MAC and a five-digit serial keep every answer distinct for up to
    // a million devices while staying the size of a real answer. Built without temporaries:
    // a burst prepares a million of them.
    const auto value = static_cast<unsigned long long>(index);
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:56:54:%02llX:%02llX:%02llX", (value >> 16) & 0xFF,
                  (value >> 8) & 0xFF, value & 0xFF);
    char serial[17];
    std::snprintf(serial, sizeof serial, "%05llX", value);
    char description[40];
    std::snprintf(description, sizeof description, "Simulated device %llu", value);
    QByteArray text = keyedText(mac, "1.0", serial, description);
    // A size not above the natural length, such as the default 0, leaves the answer unpadded.
    // Index 1 has 110 bytes; with size 200 it gets a blank and then 89 x's, since text.size()
    // already counts the blank.
    if (size > text.size()) {
        text.reserve(size);
        text.append(' ');
        text.append(size - text.size(), 'x');
    }
    return text;
}

QList<SimulatedDevice> defaultDevices()
{
    return {
        device("10.88.0.2", "00:1A:2B:3C:4D:5E", "1.2.3", "123456789012", "Test device"),
        device("10.88.0.3", "00:1A:2B:3C:4D:5F", "2.0.1", "123456789013",
               "Conference room display"),
        device("10.88.0.4", "00:1A:2B:3C:4D:60", "2.0.1", "123456789014",
               "Warehouse gateway, rack 2"),
        device("10.88.0.5", "3C:71:BF:0A:12:7E", "1.10.0", "987654321098", "Lab sensor hub"),
    };
}

Parsed<SimulatedDevice> parseDevice(QStringView text)
{
    const auto failure = [text](const QString &reason) {
        // Both values go into one arg() call, which fills the places in a single pass: a "%2"
        // typed in the device text stays as it is.
        return parseFailure<SimulatedDevice>(u"device \"%1\": %2"_s.arg(text, reason));
    };

    std::array<QStringView, 4> fields;
    qsizetype from = 0;
    for (QStringView &field : fields) {
        const qsizetype comma = text.indexOf(u',', from);
        if (comma < 0)
            return failure(u"expected ADDRESS,MAC,SW,SERIAL,DESCRIPTION"_s);
        field = text.sliced(from, comma - from);
        from = comma + 1;
    }

    const QString addressText = fields[0].trimmed().toString();
    const QHostAddress address(addressText);
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return failure(u"\"%1\" is not an IPv4 address"_s.arg(addressText));

    return Parsed<SimulatedDevice> {SimulatedDevice {address, fields[1].toUtf8(),
                                                     fields[2].toUtf8(), fields[3].toUtf8(),
                                                     text.sliced(from).toUtf8()},
                                    {}};
}

// Skipped lines are counted too, so the number in an error matches the line in the file. One bad
// line fails the whole list, and so does a list without devices.
Parsed<QList<SimulatedDevice>> parseDeviceList(QStringView contents, const QString &origin)
{
    QList<SimulatedDevice> devices;
    int lineNumber = 0;
    for (QStringView line : contents.split(u'\n')) {
        ++lineNumber;
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        // The untrimmed line goes in, so blanks at the end of a description are kept; the carriage
        // return of a CRLF line is already gone.
        const Parsed<SimulatedDevice> device = parseDevice(line);
        if (!device.ok()) {
            return parseFailure<QList<SimulatedDevice>>(
                u"%1:%2: %3"_s.arg(origin).arg(lineNumber).arg(device.error));
        }
        devices.append(device.value);
    }
    if (devices.isEmpty())
        return parseFailure<QList<SimulatedDevice>>(u"%1 lists no devices"_s.arg(origin));
    return Parsed<QList<SimulatedDevice>> {devices, {}};
}

QStringList malformedKindNames()
{
    QStringList names;
    for (const MalformedKindInfo &info : malformedKinds)
        names.append(info.name.toString());
    return names;
}

QString malformedKindHelp(MalformedKind kind)
{
    return infoFor(kind).help.toString();
}

std::optional<MalformedKind> malformedKindFromName(QStringView name)
{
    for (const MalformedKindInfo &info : malformedKinds) {
        if (info.name == name)
            return info.kind;
    }
    return std::nullopt;
}

QByteArray malformedPayload(MalformedKind kind, const SimulatedDevice &device)
{
    const QByteArray &mac = device.macAddress;
    const QByteArray &sw = device.swVersion;
    const QByteArray &serial = device.serialNumber;
    const QByteArray &description = device.description;

    switch (kind) {
    case MalformedKind::Empty:
        return {};
    case MalformedKind::NoMac:
        return "sw-version: "_ba + sw + "\nserial-number: "_ba + serial
            + "\ndisplay: 1\ndescription: "_ba + description;
    case MalformedKind::CapitalKeys:
        return "MAC-ADDRESS: "_ba + mac + "\nSW-VERSION: "_ba + sw + "\nSERIAL-NUMBER: "_ba + serial
            + "\nDISPLAY: 1\nDESCRIPTION: "_ba + description;
    case MalformedKind::EmptyMac:
        return "mac-address: sw-version: "_ba + sw + "\nserial-number: "_ba + serial
            + "\ndisplay: 1\ndescription: "_ba + description;
    case MalformedKind::MissingDisplay:
        return "mac-address: "_ba + mac + "\nsw-version: "_ba + sw + "\nserial-number: "_ba + serial
            + "\ndescription: "_ba + description;
    case MalformedKind::Markup:
        return keyedText(mac, sw, serial, "<b>bold</b> <img src=x> <a href=http://x>link</a>"_ba);
    // The last literal is split after \x7f because a hexadecimal escape takes in all hexadecimal
    // digits that follow, and the "de" of "delete" would join it. The _ba literals keep their full
    // length, so an embedded zero byte does not end the text.
    case MalformedKind::Control:
        // The keys stay intact so that only the values carry the bytes a table must not show
        // raw: NUL, bell, backspace, tab, vertical tab, form feed, carriage return, escape
        // sequences and DEL.
        return keyedText(mac + "\0"_ba, sw + "\a\b"_ba, "\x1b[31m"_ba + serial + "\x1b[0m"_ba,
                         "Tab\there\vvertical\fform\rreturn\0zero\x7f"
                         "delete\x01"_ba);
    case MalformedKind::InvalidUtf8:
        return keyedText(mac, sw, serial, "Invalid UTF-8 "_ba + QByteArray::fromHex("c328ff"));
    case MalformedKind::Huge: {
        // Filler fills the datagram up to the IPv4 maximum, which puts every key beyond
        // what a 16-bit index can reach.
        const QByteArray answer = answerText(device);
        // The 1 is the line feed after the filler. The answer of the first default device has 112
        // bytes, so 65507 - 1 - 112 = 65394 x's bring the datagram to 65507. The lower bound takes
        // over for answers longer than 32738 bytes.
        const qsizetype filler
            = std::max<qsizetype>(MaximumDatagramSize - 1 - answer.size(), 32768);
        return QByteArray(filler, 'x') + '\n' + answer;
    }
    case MalformedKind::Request:
        return requestText();
    }
    Q_UNREACHABLE();
}
