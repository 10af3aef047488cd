#pragma once

#include "cli/outputcharset.h"

#include <QByteArray>
#include <QStringView>

// Writes text for people (warnings, the watch's readable events, the counts, the usage error)
// to standard output or standard error in the locale's encoding, as the table is: a character
// the encoding cannot hold goes out as an escape (\u56FD). Each text is written whole, so that
// a line never goes out half. Text from the network must be made safe for a terminal first
// (TerminalSafe): the writer changes no character the encoding holds.
class LocaleWriter
{
public:
    // In the encoding of the current locale (setlocale must have been called, as
    // QCoreApplication does).
    LocaleWriter() = default;
    // In the encoding of this name, as iconv(3) knows it.
    explicit LocaleWriter(const QByteArray &charsetName);

    // The one encoder of text for people, also for the table and the tab-separated lines.
    const OutputCharset &charset() const { return m_charset; }
    QByteArray encoded(QStringView text) const { return m_charset.encoded(text); }

    // False when the descriptor refuses the text (a full disk, a closed pipe); errno says why.
    bool toOutput(QStringView text) const;
    bool toErrors(QStringView text) const;

private:
    OutputCharset m_charset;
};
