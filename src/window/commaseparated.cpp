/*
 * Builds the text field by field, quoting a field only where it needs it.
 */
#include "commaseparated.h"

using namespace Qt::StringLiterals;

namespace {

QString field(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r')
        && !text.contains(u'\n'))
        return text;
    QString quoted = text;
    // Doubled before the outer pair goes on, which must stay single: a"b becomes "a""b".
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u'"';
}

} // namespace

QString CommaSeparatedText(const QList<QStringList> &records)
{
    QString text;
    for (const QStringList &record : records) {
        for (qsizetype i = 0; i < record.size(); ++i) {
            if (i > 0)
                text += u',';
            text += field(record[i]);
        }
        text += u"\r\n"_s;
    }
    return text;
}
