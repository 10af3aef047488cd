#include "scan/scansteps.h"

#include "table/devicetable.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

// The window's words: they are translated in its context.
QString tr(const char *text)
{
    return QCoreApplication::translate("UDPServe", text);
}

} // namespace

QString LostAnswersText(qint64 count, const ProgramWords &words)
{
    return (count == 1 ? tr("1 answer was lost") : tr("%1 answers were lost").arg(count))
        + tr(": the system's receive buffer overflowed. See TROUBLESHOOTING in %1.")
              .arg(words.manual);
}

QString TableFullText(qint64 count)
{
    const QString rows = QLocale(QLocale::English).toString(DeviceTable::MaxDataRows);
    return count == 1
        ? tr("The table is full: 1 answer past its %1 rows was left out.").arg(rows)
        : tr("The table is full: %1 answers past its %2 rows were left out.").arg(count).arg(rows);
}
