#pragma once

#include <QByteArray>

#include <array>
#include <memory>
#include <vector>

// What a code page reads each byte and each byte sequence as.
struct CodePageTables
{
    QByteArray name;
    bool latin1 = false;
    // Every byte read alone.
    std::array<char16_t, 256> single {};
    // The two-byte characters, at (lead - 0x80) * 256 + trail; 0 where a pair is none. Empty
    // for a code page of one byte a character.
    std::vector<char16_t> pairs;
    // GB18030's four-byte characters in the Basic Multilingual Plane, by linear index.
    std::vector<char16_t> fourBytes;
};

// GB18030's four-byte forms: 0x81-0xFE, 0x30-0x39, 0x81-0xFE, 0x30-0x39, counted from
// 81 30 81 30. The first 39,420 of them are the BMP characters that have no shorter form,
// those from 90 30 81 30 on are the planes above, in order from U+10000.
inline constexpr qsizetype FourByteBmpCount = 39420;
inline constexpr qsizetype FourByteFirstSupplementary = (0x90 - 0x81) * 12600;

// The tables of the code page of that name, read from Qt's decoder of that name; those of
// Latin-1, with a warning, where Qt has none.
std::shared_ptr<const CodePageTables> ReadCodePageTables(const QByteArray &name);
// One character per byte, U+0000 to U+00FF.
std::shared_ptr<const CodePageTables> Latin1Tables();
