/*
 * Packs the six texts of a table row into one block and reads single cells back out of it. Storing
 * measures the values first, to settle the character width and the total size, and then copies
 * them in column order. Reading relies on the running ends recorded during that copy, so a row is
 * replaced as a whole.
 */
#include "table/rowcells.h"

#include <algorithm>

namespace {

// What a cell keeps of a value: all of it, or its first MaxLength characters (never half of a
// surrogate pair).
QStringView keptPart(QStringView value)
{
    if (value.size() <= RowCells::MaxLength)
        return value;
    qsizetype kept = RowCells::MaxLength;
    // With a high surrogate at index 1023 its partner lies beyond the limit, so 1023 characters
    // are kept.
    if (value[kept - 1].isHighSurrogate())
        --kept;
    return value.first(kept);
}

bool isLatin1(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

} // namespace

void RowCells::assign(const std::array<QString, ColumnCount> &values)
{
    std::array<QStringView, ColumnCount> kept;
    qsizetype length = 0;
    m_wide = false;
    for (int column = 0; column < ColumnCount; ++column) {
        kept[column] = keptPart(values[column]);
        length += kept[column].size();
        m_wide = m_wide || !isLatin1(kept[column]);
        // A value of 1500 characters records 1500 here and one that fits records 0, which is how
        // isCut tells them apart.
        m_valueLengths[column]
            = kept[column].size() < values[column].size() ? qint32(values[column].size()) : 0;
    }
    // Allocated at its size exactly: a block that grows is given room to spare.
    m_block = QByteArray(m_wide ? length * qsizetype(sizeof(QChar)) : length, Qt::Uninitialized);
    char *out = m_block.data();
    qint32 end = 0;
    for (int column = 0; column < ColumnCount; ++column) {
        const QStringView text = kept[column];
        if (m_wide) {
            std::copy_n(reinterpret_cast<const char *>(text.data()),
                        text.size() * qsizetype(sizeof(QChar)), out);
            out += text.size() * qsizetype(sizeof(QChar));
        } else {
            out = std::transform(text.begin(), text.end(), out,
                                 [](QChar c) { return char(c.unicode()); });
        }
        // Counted in characters, not bytes: kept lengths 1, 13 and 14 give ends 1, 14 and 28, so
        // the third cell starts at 14 in either width.
        end += qint32(text.size());
        m_ends[column] = end;
    }
}

QString RowCells::text(int column) const
{
    QString text = m_wide
        ? QString(reinterpret_cast<const QChar *>(m_block.constData()) + start(column),
                  length(column))
        : QString::fromLatin1(m_block.constData() + start(column), length(column));
    if (isCut(column))
        text += u'\u2026';
    return text;
}

qsizetype RowCells::valueLength(int column) const
{
    return isCut(column) ? m_valueLengths[column] : length(column);
}
