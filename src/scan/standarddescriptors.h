#pragma once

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
