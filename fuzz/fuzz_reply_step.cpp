// A run of datagrams through the whole reply step into one DeviceTable, the way the window
// drives it: SetHeader once (the load step), then for every datagram DecodeDatagram (in
// GB18030, the code page of a Simplified Chinese desktop), ParseEchoReply, PlaceDevice with the
// sender's address and CountCaption, with a rescan (EmptyForRescan) wherever the input asks for
// one.
//
// The input is a sequence of frames: a control byte, a 16-bit little-endian length and that
// many payload bytes (the last frame takes whatever is left). The control byte:
//   bit 0      a rescan before the datagram arrives
//   bits 1-3   the sender's address, one of eight (the empty one is a sender without IPv4)
//   bits 4-7   how often the datagram arrives: once for 0 to 12, then 2, 5 or 100 times,
//              and 33000 times for the byte 0xff, enough to fill every row the table has.
//
// Checked as it goes: the row count and the caption follow a model of the table (rows only
// ever added, never more than 32767, rescans keep them), and the row just filled holds what
// the answer said, laid into the digit masks without losing a digit and shown on one line.
// The filled rows form one run from row 1, each numbered with its row, and every row after
// the run is empty in all six cells. A QAbstractItemModelTester watches the shorter runs.
#include "discovery/reply/codepage.h"
#include "discovery/reply/datagramtext.h"
#include "discovery/reply/echomessages.h"
#include "fuzzsupport.h"
#include "table/celltext.h"
#include "table/devicetable.h"

#include <QAbstractItemModelTester>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct Frame
{
    bool rescanFirst = false;
    QString senderAddress;
    int arrivals = 1;
    QByteArrayView payload;
};

// Cheap enough to watch with a model tester, which walks the whole table at every change.
constexpr int MaxWatchedArrivals = 64;
// A burst this long fills every row the table has, and then some.
constexpr int FillEveryRow = 33000;
// Keeps one input from running for seconds: one full table's worth of placements and a few.
constexpr int MaxArrivals = DeviceTable::MaxDataRows + 256;
// Walking every row after every frame stays cheap up to here; longer tables are walked at the
// end of the input.
constexpr int MaxRowsWalkedPerFrame = 256;

const CodePage &simplifiedChinese()
{
    static const CodePage codePage("GB18030");
    return codePage;
}

QList<Frame> readFrames(QByteArrayView input)
{
    static const std::array<QString, 8> senders = {
        u"10.88.0.2"_s, u"10.88.0.9"_s,       u"192.168.1.100"_s, u"172.16.254.1"_s,
        u"0.0.0.0"_s,   u"255.255.255.255"_s, u"127.0.0.1"_s,     QString(),
    };
    static constexpr std::array<int, 16> arrivals
        = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 5, 100};
    QList<Frame> frames;
    int total = 0;
    while (!input.isEmpty() && total < MaxArrivals) {
        const auto control = static_cast<unsigned char>(input[0]);
        input = input.sliced(1);
        qsizetype length = input.size();
        if (input.size() >= 2) {
            length = static_cast<unsigned char>(input[0])
                | (qsizetype(static_cast<unsigned char>(input[1])) << 8);
            input = input.sliced(2);
        }
        length = std::min(length, input.size());
        Frame frame;
        frame.rescanFirst = control & 1;
        frame.senderAddress = senders[(control >> 1) & 7];
        frame.arrivals = control == 0xff ? FillEveryRow : arrivals[control >> 4];
        frame.arrivals = std::min(frame.arrivals, MaxArrivals - total);
        frame.payload = input.first(length);
        input = input.sliced(length);
        total += frame.arrivals;
        frames.append(frame);
    }
    return frames;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

// A value of digits keeps all of them, in order, with only mask punctuation between them;
// any other value stands in its cell unchanged.
void checkMasked(QStringView cell, QStringView value)
{
    if (!isAsciiDigits(value)) {
        FUZZ_REQUIRE(cell == value);
        return;
    }
    QString digits;
    for (const QChar c : cell) {
        if (isAsciiDigit(c))
            digits.append(c);
        else
            FUZZ_REQUIRE(QStringView(u",-_.").contains(c));
    }
    FUZZ_REQUIRE(digits == value);
    FUZZ_REQUIRE(isAsciiDigit(cell.front()) && isAsciiDigit(cell.back()));
}

// How a cell reads on one line: the pieces between line breaks, empty ones left out, joined
// by single blanks.
QString oneLine(QStringView text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
            if (i > start)
                pieces.append(text.sliced(start, i - start).toString());
            start = i + 1;
        }
    }
    return pieces.join(u' ');
}

void checkPlacedRow(const DeviceTable &table, int row, const DeviceRecord &record,
                    const QString &senderAddress)
{
    FUZZ_REQUIRE(table.cellText(row, DeviceTable::Number) == QString::number(row));
    checkMasked(table.cellText(row, DeviceTable::IpAddress), senderAddress);
    checkMasked(table.cellText(row, DeviceTable::SerialNumber), record.serialNumber);
    checkMasked(table.cellText(row, DeviceTable::MacAddress), record.macAddress);
    checkMasked(table.cellText(row, DeviceTable::SwVersion), record.swVersion);
    FUZZ_REQUIRE(table.cellText(row, DeviceTable::Description) == record.description);

    for (int column = 0; column < DeviceTable::ColumnCount; ++column) {
        const QModelIndex index = table.index(row - 1, column);
        const QString text = table.cellText(row, column);
        FUZZ_REQUIRE(table.data(index, Qt::EditRole).toString() == text);
        // Shown on one line, with nothing in it that could hide or reorder what it shows.
        const QString shown = table.data(index, Qt::DisplayRole).toString();
        FUZZ_REQUIRE(shown
                     == VisibleText(oneLine(text), KeptControls::None, Backslashes::AsTheyAre));
        FUZZ_REQUIRE(std::none_of(shown.begin(), shown.end(),
                                  [](QChar c) { return IsHiddenCharacter(c.unicode()); }));
    }
}

// The filled rows form one run from row 1, each holding its row number; every other row is
// empty in all six cells.
void checkRows(const DeviceTable &table, int filledRows)
{
    const int rows = table.rowCount();
    for (int row = 1; row <= rows; ++row) {
        const bool filled = !table.cellText(row, DeviceTable::MacAddress).isEmpty();
        FUZZ_REQUIRE(filled == (row <= filledRows));
        if (filled) {
            FUZZ_REQUIRE(table.cellText(row, DeviceTable::Number) == QString::number(row));
            continue;
        }
        for (int column = 0; column < DeviceTable::ColumnCount; ++column)
            FUZZ_REQUIRE(table.cellText(row, column).isEmpty());
    }
    FUZZ_REQUIRE(table.cellText(rows + 1, DeviceTable::Number).isEmpty());
}

void checkCounts(const DeviceTable &table, int expectedRows, const QString &caption)
{
    FUZZ_REQUIRE(table.rowCount() == expectedRows);
    FUZZ_REQUIRE(table.rowCountWithHeader() == expectedRows + 1);
    FUZZ_REQUIRE(expectedRows <= DeviceTable::MaxDataRows);
    FUZZ_REQUIRE(caption.endsWith(u" device found"_s));
    bool isNumber = false;
    const int counted = QStringView(caption).chopped(13).trimmed().toInt(&isNumber);
    FUZZ_REQUIRE(isNumber && counted == expectedRows);
}

void checkHeader(const DeviceTable &table)
{
    for (int column = 0; column < DeviceTable::ColumnCount; ++column) {
        const QString text = table.cellText(0, column);
        FUZZ_REQUIRE(!text.trimmed().isEmpty());
        FUZZ_REQUIRE(table.headerData(column, Qt::Horizontal).toString() == text);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MakeQtWarningsFatal();
    simplifiedChinese();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<Frame> frames = readFrames(QByteArrayView(data, qsizetype(size)));
    int totalArrivals = 0;
    for (const Frame &frame : frames)
        totalArrivals += frame.arrivals;

    DeviceTable table;
    std::optional<QAbstractItemModelTester> tester;
    if (totalArrivals <= MaxWatchedArrivals)
        tester.emplace(&table, QAbstractItemModelTester::FailureReportingMode::Fatal);

    table.SetHeader();
    checkHeader(table);
    checkCounts(table, 0, table.CountCaption());

    // What the table must hold: its row count, and how many rows from the top are filled.
    int rows = 0;
    int filledRows = 0;
    QString caption = table.CountCaption();
    for (const Frame &frame : frames) {
        if (frame.rescanFirst) {
            table.EmptyForRescan();
            filledRows = 0;
            // The rows stay, emptied, and the caption keeps its count until the next answer.
            checkCounts(table, rows, caption);
        }

        const QString text = DecodeDatagram(frame.payload, simplifiedChinese());
        const std::optional<DeviceRecord> record = ParseEchoReply(text);
        // Past the first arrival, only placements change anything, and a full table takes none:
        // the arrivals beyond that would repeat the same step on the same state.
        const bool places = record && !record->macAddress.isEmpty();
        const int arrivals = places
            ? std::min(frame.arrivals, DeviceTable::MaxDataRows - filledRows + 2)
            : std::min(frame.arrivals, 1);
        for (int arrival = 0; arrival < arrivals; ++arrival) {
            if (record)
                table.PlaceDevice(*record, frame.senderAddress);
            caption = table.CountCaption();

            const bool placed = places && filledRows < DeviceTable::MaxDataRows;
            if (placed) {
                ++filledRows;
                rows = std::max(rows, filledRows);
            }
            // Every copy of one answer is laid out alike: the first few and the last stand for
            // the rest of a long burst, in which the row count can only grow.
            if (arrival < 8 || arrival + 1 == arrivals) {
                checkCounts(table, rows, caption);
                if (placed)
                    checkPlacedRow(table, filledRows, *record, frame.senderAddress);
            }
        }
        if (rows <= MaxRowsWalkedPerFrame)
            checkRows(table, filledRows);
    }
    checkRows(table, filledRows);
    checkHeader(table);
    return 0;
}
