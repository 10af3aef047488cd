#pragma once

#include "report.h"

// The flood benchmark's memory cases: floods of the largest datagrams, and of empty ones, while
// the window's thread is held busy, and of the largest while the window and vantrel-scan run.
void floodWhileStalled(Report &report, int trials);
void floodWhileRunning(Report &report, int trials);
