#pragma once

#include "discovery/privilege/helperdiagnosis.h"

#include <QString>

// The words for a port that could not be bound, as the window shows them: the cause in terms
// of the user's computer, and what to do about it. Each text ends with the step that brings
// the scanner back: a press of Refresh, or, where only that helps, a restart.

// Port `port` is held by another program; `holder` names it where it is known (PortHolderText).
QString PortInUseText(int port, const QString &holder = QString());

// The cause, the `getcap` check and the remedies, for the helper at `helperPath`.
QString HelperAdviceText(const QString &helperPath, HelperProblem problem);

// The helper at `helperPath` failed otherwise: `what` says how.
QString HelperFailureText(const QString &helperPath, const QString &what);

// This process could not take or make the `sockets` sockets that hold the port: it holds as many
// descriptors as its limit, `openFileLimit` (-1 where there is none), allows.
QString DescriptorLimitText(int sockets, long long openFileLimit);
