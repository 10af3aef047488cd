#pragma once

#include <QByteArray>
#include <QString>

// A file that the user names (a list of known devices, the window's kept targets), read whole:
// its bytes, or why they could not be read.
struct BoundedFile
{
    QByteArray bytes;
    QString errorText; // why it was not read, without its name; empty when read
    bool missing = false; // nothing has the name: errorText says so too

    bool ok() const { return errorText.isEmpty(); }
};

// Reads the regular file at `path`, of at most `maxBytes` bytes, and never waits for anyone:
// a FIFO (with or without a writer), a device such as /dev/zero, a socket or a folder is
// refused at once, and so is a larger file, however it grew (a file that grows while it is
// read, or one that claims no size, is caught at byte maxBytes + 1). A symbolic link is
// followed: the user named the file, and whatever it leads to is held to the same rules.
BoundedFile ReadBoundedFile(const QString &path, qint64 maxBytes);
