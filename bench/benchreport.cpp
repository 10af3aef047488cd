/*
 * Collects a benchmark's results while it runs and renders them twice, as aligned text and as
 * JSON. Rows are JSON objects that go to the table added last, so a table has to be added before
 * its rows. Columns only choose and format what is printed; the JSON keeps each row whole, with
 * unrounded numbers and keys that no column names. Printing and writing change nothing, so they
 * can come in either order.
 */
#include "benchreport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// With decimals at 2, 12.9 gives "12.90"; with -1 the fraction is cut, not rounded, and gives
// "12".
QString cellText(const QJsonValue &value, int decimals)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (decimals >= 0)
            return QString::number(number, 'f', decimals);
        return QString::number(qint64(number));
    }
    if (value.isBool())
        return value.toBool() ? u"yes"_s : u"no"_s;
    if (value.isString())
        return value.toString();
    // A key the row lacks ends up here as well, so rows of one table may leave out figures that do
    // not apply to them.
    return u"-"_s;
}

} // namespace

BenchReport::BenchReport(const QString &name, const QString &title)
    : m_name(name)
    , m_title(title)
{ }

void BenchReport::addTable(const QString &title, const QList<Column> &columns)
{
    m_tables.append(Table {title, columns, {}});
}

void BenchReport::addRow(const QJsonObject &row)
{
    // A row without a table gets an untitled one with no columns: it prints no cells, but the row
    // is in the JSON.
    if (m_tables.isEmpty())
        addTable(QString(), {});
    m_tables.last().rows.append(row);
}

void BenchReport::addNote(const QString &note)
{
    m_notes.append(note);
}

void BenchReport::setInfo(const QString &key, const QJsonValue &value)
{
    // A key set again replaces its earlier value.
    m_info.insert(key, value);
}

void BenchReport::addGoal(const QString &goal, const BenchFigures::Verdict &verdict)
{
    m_goals.append(Goal {goal, verdict});
}

bool BenchReport::goalsMet() const
{
    // True for an empty list, so a benchmark without goals exits with 0.
    return std::all_of(m_goals.cbegin(), m_goals.cend(),
                       [](const Goal &goal) { return goal.verdict.met; });
}

void BenchReport::print() const
{
    QTextStream out(stdout);
    out << u"== "_s << m_title << u" =="_s << Qt::endl;
    for (const Table &table : m_tables) {
        out << Qt::endl;
        if (!table.title.isEmpty())
            out << table.title << Qt::endl;
        // The cells are all formatted before the first line is printed, because a column's width
        // depends on its longest cell.
        QList<QStringList> cells;
        QList<qsizetype> widths;
        for (const Column &column : table.columns)
            widths.append(column.header.size());
        for (const QJsonObject &row : table.rows) {
            QStringList line;
            // Goes by the columns, not by the row's keys, so each line has one cell for each
            // column and its index fits `widths` below.
            for (qsizetype i = 0; i < table.columns.size(); ++i) {
                const Column &column = table.columns[i];
                line.append(cellText(row.value(column.key), column.decimals));
                // A header of 2 characters over "9.5" and "120.0" ends with a width of 5.
                widths[i] = std::max(widths[i], line.last().size());
            }
            cells.append(line);
        }
        QStringList header;
        QStringList rule;
        for (qsizetype i = 0; i < table.columns.size(); ++i) {
            // Padded on the left, like the cells, so numbers with the same decimals have their
            // points in line.
            header.append(table.columns[i].header.rightJustified(widths[i]));
            rule.append(QString(widths[i], u'-'));
        }
        out << u"  "_s << header.join(u"  "_s) << Qt::endl;
        out << u"  "_s << rule.join(u"  "_s) << Qt::endl;
        for (const QStringList &line : std::as_const(cells)) {
            QStringList padded;
            for (qsizetype i = 0; i < line.size(); ++i)
                padded.append(line[i].rightJustified(widths[i]));
            out << u"  "_s << padded.join(u"  "_s) << Qt::endl;
        }
    }
    for (const QString &note : m_notes)
        out << Qt::endl << u"Note: "_s << note << Qt::endl;
    if (!m_goals.isEmpty()) {
        out << Qt::endl << u"Goals:"_s << Qt::endl;
        for (const Goal &goal : m_goals) {
            out << (goal.verdict.met ? u"  [met]    "_s : u"  [MISSED] "_s) << goal.goal << u": "_s
                << goal.verdict.text << Qt::endl;
        }
    }
    out << Qt::endl;
}

QString BenchReport::write(const QString &path) const
{
    QJsonArray tables;
    for (const Table &table : m_tables) {
        QJsonArray columns;
        for (const Column &column : table.columns)
            columns.append(QJsonObject {{u"key"_s, column.key}, {u"header"_s, column.header}});
        QJsonArray rows;
        for (const QJsonObject &row : table.rows)
            rows.append(row);
        tables.append(
            QJsonObject {{u"title"_s, table.title}, {u"columns"_s, columns}, {u"rows"_s, rows}});
    }
    QJsonArray goals;
    for (const Goal &goal : m_goals) {
        goals.append(QJsonObject {{u"goal"_s, goal.goal},
                                  {u"met"_s, goal.verdict.met},
                                  {u"verdict"_s, goal.verdict.text}});
    }
    const QJsonObject machine {
        {u"kernel"_s, QSysInfo::kernelVersion()},
        {u"cpus"_s, QThread::idealThreadCount()},
        {u"qt"_s, QString::fromLatin1(qVersion())},
    };
    // QJsonObject keeps its keys sorted, so the file lists them alphabetically and not in this
    // order.
    const QJsonObject document {
        {u"benchmark"_s, m_name},
        {u"title"_s, m_title},
        {u"date"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {u"machine"_s, machine},
        {u"settings"_s, m_info},
        {u"tables"_s, tables},
        {u"goals"_s, goals},
        {u"goalsMet"_s, goalsMet()},
        {u"notes"_s, QJsonArray::fromStringList(m_notes)},
    };

    // The result is not needed: if the folder could not be made, opening the file fails and gives
    // the reason. The absolute path makes a bare file name resolve to the current folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Writes to a temporary file that takes the final name only on commit, so a failure leaves an
    // earlier report as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return u"cannot write %1: %2"_s.arg(path, file.errorString());
    file.write(QJsonDocument(document).toJson(QJsonDocument::Indented));
    // QSaveFile remembers a failed write and then refuses to commit, so this one check covers the
    // write above too.
    if (!file.commit())
        return u"cannot write %1: %2"_s.arg(path, file.errorString());
    return {};
}
