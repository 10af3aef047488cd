#pragma once

#include <QString>

// The words for a failure of the endpoint's socket, as the window shows them: the cause in terms
// of the user's computer and network, and what to do about it. Each text ends with the step that
// brings the scanner back: a press of Refresh, or, where only that helps, a restart.

// Port `port` is held by another program.
QString PortInUseText(int port);

// The request to host and port could not be sent; `error` is the errno of the failed send,
// `systemText` what the socket said.
QString SendFailureText(const QString &host, int port, int error, const QString &systemText);

// What a refused send of the request means and what mends it, for the errno `error`: a whole
// sentence or two, ending with the step that brings the scanner back.
QString SendRemedyText(int error);

// No adapter could carry the request: none is up, allows broadcasts and holds an IPv4 address.
QString NoNetworkText(const QString &destination);

// Why the bind helper could not bind port 1010 for lack of privilege.
enum class HelperProblem {
    Missing, // no file at the helper's path
    NotExecutable, // it cannot be started
    NoCapability, // the file lacks cap_net_bind_service=ep
    NoSuid, // its file system is mounted nosuid, where file capabilities are ignored
    NoNewPrivileges, // the scanner runs with no_new_privs: nothing it starts gains a privilege
    NotInBoundingSet, // this session may never hold cap_net_bind_service
    NotGranted, // the file has the capability, yet the system does not grant it
};

// The cause, the `getcap` check and the remedies, for the helper at `helperPath`.
QString HelperAdviceText(const QString &helperPath, HelperProblem problem);

// The helper at `helperPath` failed otherwise: `what` says how.
QString HelperFailureText(const QString &helperPath, const QString &what);
