#pragma once

#include "failuretext.h"

#include <QString>

// Why the bind helper at `helperPath` could not bind its port for lack of privilege, from what
// this process can see: the file, its capability, its file system, and what this process may
// gain at all.
HelperProblem DiagnoseHelper(const QString &helperPath);
