#pragma once

#include <QString>

// How a failure text speaks of the program that shows it, so that it tells the user what this
// program lets them do: the window's words press its Refresh button, the command's run it
// again. The window's are the default.
struct ProgramWords
{
    // The program as the subject of a sentence.
    QString program = QStringLiteral("The scanner");
    // What scans again once the cause is mended, to follow "then".
    QString retry = QStringLiteral("press Refresh");
    // What starts the program, after a new login, to follow "and".
    QString start = QStringLiteral("start the scanner");
    // What starts the program afresh, where only a new process can gain a privilege: a whole
    // sentence.
    QString restart = QStringLiteral("Close the scanner and start it again where it may gain the "
                                     "capability.");
    // Which program usually holds the port: a whole sentence.
    QString usualHolder = QStringLiteral("Often it is another scanner window: a second one opens "
                                         "exactly over the first, so look beneath this one.");
    // The manual page whose TROUBLESHOOTING section explains the failures.
    QString manual = QStringLiteral("vantrel-scanner(1)");
};
