#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <iconv.h>

// The character encoding text for people is written in: the locale's (what
// nl_langinfo(CODESET) says, such as GB18030 under zh_CN.GB18030), so that a terminal set up
// for a legacy code page shows its script. A character the encoding cannot hold is written out
// as an escape (\u56FD) instead of being lost.
class OutputCharset
{
public:
    // The encoding of the current locale (setlocale must have been called, as
    // QCoreApplication does).
    OutputCharset();
    // The encoding of this name, as iconv(3) knows it; UTF-8 where it knows none such.
    explicit OutputCharset(const QByteArray &name);
    ~OutputCharset();
    OutputCharset(const OutputCharset &) = delete;
    OutputCharset &operator=(const OutputCharset &) = delete;

    QByteArray name() const { return m_name; }
    bool isUtf8() const { return m_converter == iconv_t(-1); }

    // The text with every character the encoding cannot hold written out as an escape: what
    // the terminal will show, so that columns can be measured on it.
    QString heldText(QStringView text) const;
    // The text in the encoding; a character it cannot hold as an escape.
    QByteArray encoded(QStringView text) const;

private:
    bool holds(char32_t c) const;

    QByteArray m_name;
    iconv_t m_converter = iconv_t(-1); // from UTF-8; none for UTF-8 itself
};
