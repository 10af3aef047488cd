#include "cli/outputcharset.h"

#include <QHash>

#include <cerrno>
#include <langinfo.h>

using namespace Qt::StringLiterals;

namespace {

bool namesUtf8(const QByteArray &name)
{
    const QByteArray plain = name.toUpper().replace('-', "").replace('_', "");
    return plain == "UTF8";
}

QString escapeFor(char32_t c)
{
    return u"\\u"_s + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
}

} // namespace

OutputCharset::OutputCharset()
    : OutputCharset(QByteArray(::nl_langinfo(CODESET)))
{ }

OutputCharset::OutputCharset(const QByteArray &name)
    : m_name(name)
{
    if (!namesUtf8(name))
        m_converter = ::iconv_open(name.constData(), "UTF-8");
}

OutputCharset::~OutputCharset()
{
    if (m_converter != iconv_t(-1))
        ::iconv_close(m_converter);
}

bool OutputCharset::holds(char32_t c) const
{
    if (c < 0x80 || isUtf8())
        return true;
    // A terminal's output holds few distinct characters: each is asked about once.
    thread_local QHash<QByteArray, QHash<char32_t, bool>> known;
    QHash<char32_t, bool> &ofThis = known[m_name];
    if (const auto found = ofThis.constFind(c); found != ofThis.cend())
        return *found;
    QByteArray in = QString::fromUcs4(&c, 1).toUtf8();
    char out[16];
    char *inPointer = in.data();
    size_t inLeft = size_t(in.size());
    char *outPointer = out;
    size_t outLeft = sizeof out;
    ::iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
    const bool held = ::iconv(m_converter, &inPointer, &inLeft, &outPointer, &outLeft) != size_t(-1)
        && inLeft == 0;
    ofThis.insert(c, held);
    return held;
}

QString OutputCharset::heldText(QStringView text) const
{
    if (isUtf8())
        return text.toString();
    QString held;
    held.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (holds(c))
            held += QString::fromUcs4(&c, 1);
        else
            held += escapeFor(c);
    }
    return held;
}

QByteArray OutputCharset::encoded(QStringView text) const
{
    if (isUtf8())
        return text.toUtf8();
    QByteArray in = heldText(text).toUtf8();
    // Four bytes are room for any character in any encoding of a locale, and a character
    // takes at least one byte of UTF-8.
    QByteArray out(in.size() * 4 + 16, Qt::Uninitialized);
    char *inPointer = in.data();
    size_t inLeft = size_t(in.size());
    char *outPointer = out.data();
    size_t outLeft = size_t(out.size());
    ::iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0
           && ::iconv(m_converter, &inPointer, &inLeft, &outPointer, &outLeft) == size_t(-1)) {
        // Every character is held by now; should the converter still refuse a byte, it is
        // left out rather than the rest of the text.
        if (errno != EILSEQ && errno != EINVAL)
            break;
        ++inPointer;
        --inLeft;
    }
    ::iconv(m_converter, nullptr, nullptr, &outPointer, &outLeft);
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}
