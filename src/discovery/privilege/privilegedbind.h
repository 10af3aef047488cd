#pragma once

#include "common/outcome.h"
#include "reply/ports.h"

#include <QString>

#include <chrono>

class QUdpSocket;

// Port 1010 for a scanner without privilege. On Linux only a privileged program may bind a port
// below 1024, and the scanner holds none: the small helper program vantrel-bind-1010, the only
// file given the capability cap_net_bind_service, binds the port and hands the bound socket over
// a UNIX socket. Port, address and protocol are the helper's constants.

// The port the helper binds, the only one.
inline constexpr int HelperPort = Discovery::ScannerPort;
// How long the helper may take before it is stopped: it binds one socket and ends.
inline constexpr std::chrono::milliseconds HelperTimeLimit {5000};

// The helper's path, from the running program's own folder: /usr/bin gives
// /usr/libexec/vantrel-scanner/vantrel-bind-1010, and a build folder's bin/ its own
// libexec/vantrel-scanner/vantrel-bind-1010. PATH plays no part.
QString BindHelperPath();

// A socket that the helper bound, or why there is none.
struct HelperSocket
{
    int descriptor = -1; // close-on-exec; the caller owns it
    Outcome outcome = Outcome::success();
};

// Runs the helper at `helperPath` with no argument and no environment, and takes the socket it
// bound. Its run is bounded by `limit`: past it the helper is killed. The helper has ended when
// this returns. On failure the outcome says why, in words, and what to do.
HelperSocket BindThroughHelper(const QString &helperPath,
                               std::chrono::milliseconds limit = HelperTimeLimit);

// For a socket whose own bind to `port` on every local IPv4 address has just failed: where it
// failed for lack of privilege, the helper binds the port and `socket` adopts the helper's socket,
// bound. Otherwise, or when the helper fails as well, the failure in words.
Outcome RetryBindThroughHelper(QUdpSocket &socket, int port);
