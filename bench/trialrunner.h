#pragma once

#include <QJsonObject>
#include <QStringList>

// Runs one receive trial (vantrel-bench-receive-trial, beside this program) in a process of its
// own and reads the line of JSON it prints. A trial that fails gives an object with "error".
class TrialRunner
{
public:
    static QJsonObject run(const QStringList &arguments);
    // Every trial needs the private network; an empty result when this is inside it.
    static QString checkPrivateNetwork();
};
