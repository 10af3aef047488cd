#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct NetworkAdapter;

// The adapters that --interface names, of those attached: each must exist, and those that can
// never carry the request are left out with a word why.
struct AdapterChoice
{
    QStringList adapters; // the request goes through these; empty where none is fit
    QStringList warnings; // for standard error, in order, without the program's name
};

AdapterChoice ChooseAdapters(const QStringList &names, const QList<NetworkAdapter> &attached);
