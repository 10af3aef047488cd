/*
 * Gathers a benchmark's tables, notes, settings, goals and errors, then renders the same members
 * two ways: print() as aligned text on stdout, write() as one JSON document. Order matters while
 * filling it, since addRow() appends to the table opened last. Both outputs and exitCode() take
 * their judgement of a goal from Goal::met(), so they cannot disagree about it. The text rounds
 * numbers to a column's or goal's decimals, while the JSON keeps them as they were added.
 */
#include "report.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>
#include <QtNumeric>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The JSON type of the value picks the form, so one column may mix numbers with text such as
// "median". A NaN fails the first test and falls through to the dash.
QString cellText(const QJsonValue &value, int decimals)
{
    if (value.isDouble() && !qIsNaN(value.toDouble())) {
        const double number = value.toDouble();
        // With 2 decimals 3.14159 becomes "3.14"; with -1 the cast cuts the fraction off, so 41.9
        // becomes "41".
        return decimals >= 0 ? QString::number(number, 'f', decimals)
                             : QString::number(qint64(number));
    }
    if (value.isBool())
        return value.toBool() ? u"yes"_s : u"no"_s;
    if (value.isString())
        return value.toString();
    // Null, NaN and a key the row does not have all end here, which lets a summary row fill just
    // some of its columns.
    return u"-"_s;
}

// Needs a width for each cell. Widths 5 and 6 with "goal" and "1.25" give a two-space indent,
// "goal", five spaces and "1.25".
QString padded(const QStringList &cells, const QList<qsizetype> &widths)
{
    QStringList line;
    // The first column names the row; the figures line up on the right.
    for (qsizetype i = 0; i < cells.size(); ++i)
        line.append(i == 0 ? cells[i].leftJustified(widths[i])
                           : cells[i].rightJustified(widths[i]));
    return u"  "_s + line.join(u"  "_s);
}

// One table: its title, the header, a rule and a line a row, each column as wide as its widest
// cell.
void printTable(QTextStream &out, const Report::Table &table)
{
    out << Qt::endl;
    if (!table.title.isEmpty())
        out << table.title << Qt::endl;
    QStringList header;
    // Starting from the header's length keeps a column from being narrower than its header, even
    // with no rows.
    QList<qsizetype> widths;
    for (const Report::Column &column : table.columns) {
        header.append(column.header);
        widths.append(column.header.size());
    }
    // All cells are turned into text before the header is printed, because the widths are final
    // only after the last row.
    QList<QStringList> lines;
    for (const QJsonObject &row : table.rows) {
        QStringList line;
        for (const Report::Column &column : table.columns) {
            line.append(cellText(row.value(column.key), column.decimals));
            // The cell has just been appended, so size() - 1 is the index of its column.
            widths[line.size() - 1] = std::max(widths[line.size() - 1], line.last().size());
        }
        lines.append(line);
    }
    QStringList rule;
    for (const qsizetype width : std::as_const(widths))
        rule.append(QString(width, u'-'));
    out << padded(header, widths) << Qt::endl << padded(rule, widths) << Qt::endl;
    for (const QStringList &line : std::as_const(lines))
        out << padded(line, widths) << Qt::endl;
}

} // namespace

Report::Report(const QString &name, const QString &title)
    : m_name(name)
    , m_title(title)
{ }

void Report::addTable(const QString &title, const QList<Column> &columns)
{
    m_tables.append(Table {title, columns, {}});
}

void Report::addRow(const QJsonObject &row)
{
    // A row added before any table opens an untitled one without columns: the JSON then holds the
    // row in full, but the text shows none of its cells.
    if (m_tables.isEmpty())
        addTable(QString(), {});
    m_tables.last().rows.append(row);
}

void Report::addNote(const QString &note)
{
    m_notes.append(note);
}

void Report::setInfo(const QString &key, const QJsonValue &value)
{
    // Setting a key again replaces its earlier value.
    m_info.insert(key, value);
}

void Report::addGoal(const QString &goal, double figure, double limit, const QString &unit,
                     int decimals)
{
    m_goals.append(Goal {goal, figure, limit, unit, decimals});
}

void Report::addError(const QString &error)
{
    // Reported at once on stderr as well as stored, so it is seen while the benchmark is still
    // going.
    QTextStream(stderr) << m_name << u": "_s << error << Qt::endl;
    m_errors.append(error);
}

bool Report::goalsMet() const
{
    // With no goals all_of is true, so a report that sets none counts as met.
    return std::all_of(m_goals.cbegin(), m_goals.cend(),
                       [](const Goal &goal) { return goal.met(); });
}

int Report::exitCode() const
{
    // Errors are looked at first: a run with both an error and a missed goal returns 1, not 2.
    if (!m_errors.isEmpty())
        return 1;
    return goalsMet() ? 0 : 2;
}

void Report::print() const
{
    QTextStream out(stdout);
    out << u"== "_s << m_title << u" =="_s << Qt::endl;
    for (const Table &table : m_tables)
        printTable(out, table);
    for (const QString &note : m_notes)
        out << Qt::endl << u"Note: "_s << note << Qt::endl;
    if (!m_goals.isEmpty()) {
        // The figures go in as finished text because each goal has its own unit and decimals,
        // while a table column has one precision for all its rows.
        Table goals {u"Goals"_s,
                     {{u"goal"_s, u"goal"_s},
                      {u"figure"_s, u"figure"_s},
                      {u"limit"_s, u"at most"_s},
                      {u"met"_s, u"met"_s}},
                     {}};
        QStringList missed;
        for (const Goal &goal : m_goals) {
            // A limit of 16 with 2 decimals and the unit " ms" reads "16.00 ms"; NaN gets a dash
            // without a unit.
            const auto text = [&goal](double value) {
                return qIsNaN(value) ? u"-"_s
                                     : QString::number(value, 'f', goal.decimals) + goal.unit;
            };
            goals.rows.append({{u"goal"_s, goal.goal},
                               {u"figure"_s, text(goal.figure)},
                               {u"limit"_s, text(goal.limit)},
                               {u"met"_s, goal.met()}});
            if (!goal.met())
                missed.append(goal.goal);
        }
        printTable(out, goals);
        // The goal names are substituted last, so a percent sign followed by a digit in one of
        // them is not taken for a placeholder.
        out << Qt::endl
            << (missed.isEmpty() ? u"Verdict: all %1 goals met"_s.arg(m_goals.size())
                                 : u"Verdict: %1 of %2 goals MISSED: %3"_s.arg(missed.size())
                                       .arg(m_goals.size())
                                       .arg(missed.join(u"; "_s)))
            << Qt::endl;
    }
    for (const QString &error : m_errors)
        out << u"  [DID NOT RUN] "_s << error << Qt::endl;
    out << Qt::endl;
}

QString Report::write(const QString &path) const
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
        // The figure stays a raw number here. JSON has no NaN, so Qt writes such a figure as null,
        // with "met" false beside it.
        goals.append(QJsonObject {{u"goal"_s, goal.goal},
                                  {u"figure"_s, goal.figure},
                                  {u"atMost"_s, goal.limit},
                                  {u"unit"_s, goal.unit},
                                  {u"met"_s, goal.met()}});
    }
    const QJsonObject machine {
        {u"kernel"_s, QSysInfo::kernelVersion()},
        {u"cpus"_s, QThread::idealThreadCount()},
        {u"qt"_s, QString::fromLatin1(qVersion())},
    };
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
        {u"errors"_s, QJsonArray::fromStringList(m_errors)},
    };

    // The result is not looked at: a folder that could not be made shows as the failure to open
    // the file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target in commit(), so an earlier
    // report survives a failed write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return u"cannot write %1: %2"_s.arg(path, file.errorString());
    file.write(QJsonDocument(document).toJson(QJsonDocument::Indented));
    // commit() also fails when the write before it did, which is why that call needs no check of
    // its own.
    if (!file.commit())
        return u"cannot write %1: %2"_s.arg(path, file.errorString());
    return {};
}
