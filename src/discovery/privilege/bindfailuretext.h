#pragma once

#include "discovery/privilege/helperdiagnosis.h"

#include <QString>

// The words for a port that could not be bound, as the window shows them: the cause in terms
// of the user's computer, and what to do about it. Each text ends with the step that brings
// the scanner back: a press of Refresh, or, where only that helps, a restart.

// Port `port` is held by another program.
QString PortInUseText(int port);

// The cause, the `getcap` check and the remedies, for the helper at `helperPath`.
QString HelperAdviceText(const QString &helperPath, HelperProblem problem);

// The helper at `helperPath` failed otherwise: `what` says how.
QString HelperFailureText(const QString &helperPath, const QString &what);
