#pragma once

#include "benchfigures.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The figures of one benchmark: tables of rows, and the goals with their verdicts. Printed as
// plain text tables and written as one JSON file.
class BenchReport
{
public:
    struct Column
    {
        QString key;
        QString header;
        // Digits after the point for numbers; -1 prints integers as they are.
        int decimals = -1;
    };

    BenchReport(const QString &name, const QString &title);

    // Later rows belong to this table.
    void addTable(const QString &title, const QList<Column> &columns);
    void addRow(const QJsonObject &row);
    void addNote(const QString &note);
    void setInfo(const QString &key, const QJsonValue &value);
    void addGoal(const QString &goal, const BenchFigures::Verdict &verdict);

    bool goalsMet() const;
    // 0 when every goal is met, 2 when one is missed.
    int exitCode() const { return goalsMet() ? 0 : 2; }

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
        BenchFigures::Verdict verdict;
    };

    QString m_name;
    QString m_title;
    QJsonObject m_info;
    QList<Table> m_tables;
    QList<Goal> m_goals;
    QStringList m_notes;
};
