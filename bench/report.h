#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The figures of one benchmark: tables of rows, notes, goals, and the errors that kept a trial
// from running. Printed as plain text tables, the goals as one more table and one line of
// verdicts, and written as one JSON file.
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
    struct Table
    {
        QString title;
        QList<Column> columns;
        QList<QJsonObject> rows;
    };

    Report(const QString &name, const QString &title);

    // Later rows belong to this table.
    void addTable(const QString &title, const QList<Column> &columns);
    void addRow(const QJsonObject &row);
    void addNote(const QString &note);
    void setInfo(const QString &key, const QJsonValue &value);
    // A goal: `figure` at most `limit`. A figure that is NaN (no trial has it, as when one
    // stopped before it) misses the goal.
    void addGoal(const QString &goal, double figure, double limit, const QString &unit = {},
                 int decimals = 1);
    // Something did not run: the benchmark's figures are incomplete.
    void addError(const QString &error);

    // 0 when every goal is met, 2 when one is missed, 1 when something did not run.
    int exitCode() const;

    void print() const;
    // An empty result, or why the file could not be written.
    QString write(const QString &path) const;

private:
    struct Goal
    {
        QString goal;
        double figure;
        double limit;
        QString unit;
        int decimals;
        bool met() const { return figure <= limit; } // false for NaN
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
