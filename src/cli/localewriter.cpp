/*
 * Encodes each text with the writer's one charset and hands the bytes to a single WriteAll call on
 * descriptor 1 or 2.
 */
#include "cli/localewriter.h"

#include "process/standarddescriptors.h"

#include <unistd.h>

LocaleWriter::LocaleWriter(const QByteArray &charsetName)
    : m_charset(charsetName)
{ }

bool LocaleWriter::toOutput(QStringView text) const
{
    return WriteAll(STDOUT_FILENO, m_charset.encoded(text));
}

bool LocaleWriter::toErrors(QStringView text) const
{
    return WriteAll(STDERR_FILENO, m_charset.encoded(text));
}
