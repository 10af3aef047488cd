#pragma once

#include <QByteArray>
#include <QString>

// Descriptors 0 to 2 that were closed when the program started. A program started with one of
// them closed would otherwise have the next file it opens (Qt's own event descriptor among them)
// take its number, and write its output into it.
struct ClosedStandardDescriptors
{
    bool input = false;
    bool output = false;
    bool error = false;
};

// Opens /dev/null on each of descriptors 0 to 2 that is closed, and says which were. Call it
// first in main, before anything opens a file.
ClosedStandardDescriptors OpenClosedStandardDescriptors();

// Writes all of the bytes to a descriptor, however many calls it takes, so that a line never
// goes out half written. False when the descriptor refuses them (a full disk, a closed pipe).
bool WriteAll(int descriptor, const QByteArray &bytes);

// Prints a text that the user asked for (the help, the version) on standard output. A full disk
// or a closed pipe is said on standard error in the program's name ("the help cannot be written:
// No space left on device."), and the result is false.
bool PrintAskedFor(const QString &text, const char *program, const char *what);
