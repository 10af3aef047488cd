#pragma once

#include "discovery/common/programwords.h"
#include "discovery/privilege/helperdiagnosis.h"

#include <QString>

// The words for a port that could not be bound: the cause in terms of the user's computer, and
// what to do about it. Each text ends with the step that brings the scan back, in the words of
// the program that shows it: a retry, or, where only that helps, a restart.

// Port `port` is held by another program; `holder` names it where it is known (PortHolderText).
QString PortInUseText(int port, const QString &holder = QString(), const ProgramWords &words = {});
// The same where the holder is not known.
inline QString PortInUseText(int port, const ProgramWords &words)
{
    return PortInUseText(port, QString(), words);
}

// The cause, the `getcap` check and the remedies, for the helper at `helperPath`.
QString HelperAdviceText(const QString &helperPath, HelperProblem problem,
                         const ProgramWords &words = {});

// The helper at `helperPath` failed otherwise: `what` says how.
QString HelperFailureText(const QString &helperPath, const QString &what,
                          const ProgramWords &words = {});

// This process could not take or make the `sockets` sockets that hold the port: it holds as many
// descriptors as its limit, `openFileLimit` (-1 where there is none), allows.
QString DescriptorLimitText(int sockets, long long openFileLimit, const ProgramWords &words = {});
