#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

// Which legacy code page text of the user's language was written in before Unicode: the one a
// desktop in that language used for text that is not Unicode (GB18030 for Simplified Chinese,
// windows-1251 for Russian), and windows-1252 where the language has none more specific.
//
// The locale is a POSIX locale name, "language[_TERRITORY][.codeset][@modifier]" ("zh_TW.UTF-8",
// "sr_RS@latin"), or a language tag such as "zh-Hant-TW". Its codeset plays no part: the
// desktop reads Unicode in any case, and the language alone tells what its older texts used.
QByteArray LegacyCodePageOfLocale(QStringView locale);
// Every code page LegacyCodePageOfLocale gives, each once.
QList<QByteArray> LegacyCodePages();

// The locale whose text the user reads: LC_ALL, else LC_CTYPE, else LANG, the first of them
// that is set and not empty ("" when none is).
QString LocaleOfEnvironment();
