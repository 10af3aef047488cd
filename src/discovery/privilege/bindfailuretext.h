#pragma once

#include "discovery/common/programwords.h"
#include "discovery/privilege/helperdiagnosis.h"

#include <QString>

// The words for a port that could not be bound: the cause in terms of the user's computer, and
// what to do about it. Each text ends with the step that brings the scan back, in the words of
// the program that shows it: a retry, or, where only that helps, a restart.

// Port `port` is held by another program.
QString PortInUseText(int port, const ProgramWords &words = {});

// The cause, the `getcap` check and the remedies, for the helper at `helperPath`.
QString HelperAdviceText(const QString &helperPath, HelperProblem problem,
                         const ProgramWords &words = {});

// The helper at `helperPath` failed otherwise: `what` says how.
QString HelperFailureText(const QString &helperPath, const QString &what,
                          const ProgramWords &words = {});
