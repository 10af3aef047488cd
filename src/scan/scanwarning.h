#pragma once

#include <QString>

// What a scan tells its user about a step that failed, or did only part of its work: what
// could not be done, and why.
struct ScanWarning
{
    enum Kind {
        CannotListen, // port 1010 could not be bound: nothing is asked
        CannotSend, // the broadcast went out through no network
        NetworksMissed, // the broadcast went out, but not through every network
        TargetsMissed, // the sweep ended with requests the system refused
    };

    Kind kind = CannotListen;
    QString what;
    QString reason; // ends with what to do about it
};
