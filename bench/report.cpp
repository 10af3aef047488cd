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

QString cellText(const QJsonValue &value, int decimals)
{
    if (value.isDouble() && !qIsNaN(value.toDouble())) {
        const double number = value.toDouble();
        return decimals >= 0 ? QString::number(number, 'f', decimals)
                             : QString::number(qint64(number));
    }
    if (value.isBool())
        return value.toBool() ? u"yes"_s : u"no"_s;
    if (value.isString())
        return value.toString();
    return u"-"_s;
}

QString padded(const QStringList &cells, const QList<qsizetype> &widths)
{
    QStringList line;
    for (qsizetype i = 0; i < cells.size(); ++i)
        line.append(cells[i].rightJustified(widths[i]));
    return u"  "_s + line.join(u"  "_s);
}

} // namespace

Verdict atMost(double figure, double limit, const QString &unit, int decimals)
{
    const auto text = [&](double value) { return QString::number(value, 'f', decimals) + unit; };
    if (figure <= limit)
        return {true, u"met: %1 (goal at most %2)"_s.arg(text(figure), text(limit))};
    QString by = text(figure - limit);
    if (limit > 0)
        by += u", %1%"_s.arg(QString::number(100.0 * (figure - limit) / limit, 'f', 0));
    return {false, u"MISSED by %1: %2 (goal at most %3)"_s.arg(by, text(figure), text(limit))};
}

Verdict holds(bool met, const QString &seen)
{
    return {met, (met ? u"met: "_s : u"MISSED: "_s) + seen};
}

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
    m_info.insert(key, value);
}

void Report::addGoal(const QString &goal, const Verdict &verdict)
{
    m_goals.append(Goal {goal, verdict});
}

void Report::addError(const QString &error)
{
    QTextStream(stderr) << m_name << u": "_s << error << Qt::endl;
    m_errors.append(error);
}

bool Report::goalsMet() const
{
    return std::all_of(m_goals.cbegin(), m_goals.cend(),
                       [](const Goal &goal) { return goal.verdict.met; });
}

int Report::exitCode() const
{
    if (!m_errors.isEmpty())
        return 1;
    return goalsMet() ? 0 : 2;
}

void Report::print() const
{
    QTextStream out(stdout);
    out << u"== "_s << m_title << u" =="_s << Qt::endl;
    for (const Table &table : m_tables) {
        out << Qt::endl;
        if (!table.title.isEmpty())
            out << table.title << Qt::endl;
        QStringList header;
        QList<qsizetype> widths;
        for (const Column &column : table.columns) {
            header.append(column.header);
            widths.append(column.header.size());
        }
        QList<QStringList> lines;
        for (const QJsonObject &row : table.rows) {
            QStringList line;
            for (const Column &column : table.columns) {
                line.append(cellText(row.value(column.key), column.decimals));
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
    for (const QString &note : m_notes)
        out << Qt::endl << u"Note: "_s << note << Qt::endl;
    if (!m_goals.isEmpty()) {
        out << Qt::endl << u"Goals:"_s << Qt::endl;
        for (const Goal &goal : m_goals) {
            out << (goal.verdict.met ? u"  [met]    "_s : u"  [MISSED] "_s) << goal.goal << u": "_s
                << goal.verdict.text << Qt::endl;
        }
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
        goals.append(QJsonObject {{u"goal"_s, goal.goal},
                                  {u"met"_s, goal.verdict.met},
                                  {u"verdict"_s, goal.verdict.text}});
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

    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return u"cannot write %1: %2"_s.arg(path, file.errorString());
    file.write(QJsonDocument(document).toJson(QJsonDocument::Indented));
    if (!file.commit())
        return u"cannot write %1: %2"_s.arg(path, file.errorString());
    return {};
}
