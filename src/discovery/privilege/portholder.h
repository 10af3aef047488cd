#pragma once

#include <QString>

// Who holds a UDP port in this network namespace, as the words "NAME, process PID" where it is a
// program of this user, "a program of another user" where the port's socket belongs to another
// user, whose processes this one may not look into, or empty where no holder can be found (the
// port came free meanwhile, its holder is in another namespace, or /proc is not mounted). Read
// from /proc.
QString PortHolderText(int port);
