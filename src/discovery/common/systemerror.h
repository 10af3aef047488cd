#pragma once

#include <QString>

// The system's own words for the code `error` that a call of the system failed with (an errno
// here), in the user's language where the system has them. Every such code becomes words in
// this one function, whatever the call was (a file, a socket, a child), so that a system
// whose sockets have codes of their own, as Winsock's, gives their words in its own source
// beside systemerror_posix.cpp and no caller changes.
QString SystemErrorText(int error);
