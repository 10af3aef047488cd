#pragma once

#include <QString>

// Why the bind helper could not bind port 1010 for lack of privilege.
enum class HelperProblem {
    Missing, // no file at the helper's path
    NotExecutable, // it cannot be started
    OwnerAndGroupOnly, // only its owner and group may start it, and this user is neither
    NoCapability, // the file lacks cap_net_bind_service=ep
    NoSuid, // its file system is mounted nosuid, where file capabilities are ignored
    NoNewPrivileges, // the scanner runs with no_new_privs: nothing it starts gains a privilege
    NotInBoundingSet, // this session may never hold cap_net_bind_service
    NotGranted, // the file has the capability, yet the system does not grant it
};

// Why the bind helper at `helperPath` could not bind its port for lack of privilege, from what
// this process can see: the file, its capability, its file system, and what this process may
// gain at all.
HelperProblem DiagnoseHelper(const QString &helperPath);
