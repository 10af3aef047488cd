#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// A goal's outcome: met or not, and the figure against the goal in words.
struct Verdict
{
    bool met = false;
    QString text;
};

// "met" or "MISSED by ..." for a figure that should stay at or below a limit.
Verdict atMost(double figure, double limit, const QString &unit, int decimals = 1);
// A goal that holds or not, with what was seen.
Verdict holds(bool met, const QString &seen);

// The figures of one benchmark: tables of rows, notes, goals with their verdicts, and the
// errors that kept a trial from running. Printed as plain text tables and written as one
// JSON file.
class Report
{
public:
    struct Column
    {
        QString key;
        QString header;
        // Digits after the point for numbers; -1 prints integers as they are.
        int decimals = -1;
    };

    Report(const QString &name, const QString &title);

    // Later rows belong to this table.
    void addTable(const QString &title, const QList<Column> &columns);
    void addRow(const QJsonObject &row);
    void addNote(const QString &note);
    void setInfo(const QString &key, const QJsonValue &value);
    void addGoal(const QString &goal, const Verdict &verdict);
    // Something did not run: the benchmark's figures are incomplete.
    void addError(const QString &error);

    // 0 when every goal is met, 2 when one is missed, 1 when something did not run.
    int exitCode() const;

    void print() const;
    // An empty result, or why the file could not be written.
    QString write(const QString &path) const;

private:
    struct Table
    {
        QString title;
        QList<Column> columns;
        QList<QJsonObject> rows;
    };
    struct Goal
    {
        QString goal;
        Verdict verdict;
    };

    bool goalsMet() const;

    QString m_name;
    QString m_title;
    QJsonObject m_info;
    QList<Table> m_tables;
    QList<Goal> m_goals;
    QStringList m_notes;
    QStringList m_errors;
};
