/*
 * Turns a failed check or a Qt warning into one line on stderr and an abort.
 */
#include "fuzzsupport.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

void FailRequirement(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: requirement broken: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

void MakeQtWarningsFatal()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        // These two levels are dropped unprinted, as this handler replaces Qt's own output;
        // warnings, critical and fatal messages go on to the abort.
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        std::fprintf(stderr, "Qt message ends the run: %s\n", qUtf8Printable(text));
        std::fflush(stderr);
        std::abort();
    });
}
