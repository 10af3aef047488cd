#pragma once

#include <QLatin1StringView>

#include <array>

// What the fuzz targets share. A broken promise ends the run with abort(), which libFuzzer
// records as a crash and keeps the input for.

// The labels of a device answer, in the order a device sends them.
inline constexpr std::array<QLatin1StringView, 5> AnswerKeys = {
    QLatin1StringView("mac-address: "),   QLatin1StringView("sw-version: "),
    QLatin1StringView("serial-number: "), QLatin1StringView("display: "),
    QLatin1StringView("description: "),
};

[[noreturn]] void FailRequirement(const char *condition, const char *file, int line);

#define FUZZ_REQUIRE(condition)                                                                    \
    ((condition) ? void() : FailRequirement(#condition, __FILE__, __LINE__))

// Qt reports a model used against its rules, and QAbstractItemModelTester every failed check,
// as warnings: each of them ends the run.
void MakeQtWarningsFatal();
