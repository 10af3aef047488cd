#pragma once

#include "discovery/common/descriptor.h"
#include "discovery/common/outcome.h"
#include "discovery/common/ports.h"
#include "discovery/common/programwords.h"
#include "discovery/privilege/helpergroup.h"

#include <QString>

#include <chrono>
#include <vector>

// Port 1010 for a scanner without privilege. On Linux only a privileged program may bind a port
// below 1024, and the scanner holds none: the small helper program vantrel-bind-1010, the only
// file given the capability cap_net_bind_service, binds the port and hands the bound sockets over
// a UNIX socket. Port, address, protocol and the number of sockets are the helper's constants.
//
// The port is bound by a group of sockets that share it (SO_REUSEPORT): the system spreads the
// datagrams that reach the port over them, and each has a receive buffer of its own. Linux
// admits to the group only sockets of the same user, so no other user's program can join it,
// while one of the same user's that asks to share the port could. A first exclusive bind checks
// that the port is free, so that a second scanner, or any other program, does not share it.

// The port the helper binds, the only one.
inline constexpr int HelperPort = Discovery::ScannerPort;
// How many sockets the helper binds (helpergroup.h), and the endpoint's group.
inline constexpr int HelperSocketCount = HelperGroupSize;
// How long the helper may take before it is stopped: it binds its sockets and ends.
inline constexpr std::chrono::milliseconds HelperTimeLimit {5000};

// How many descriptors this process may hold at once (ulimit -n), or -1 where there is no limit.
long long OpenFileLimit();

// The helper's path, from the running program's own folder: /usr/bin gives
// /usr/libexec/vantrel-scanner/vantrel-bind-1010, and a build folder's bin/ its own
// libexec/vantrel-scanner/vantrel-bind-1010. PATH plays no part.
QString BindHelperPath();

// UDP sockets bound to one port on every local IPv4 address, close-on-exec, or why there are
// none.
struct BoundSockets
{
    std::vector<Descriptor> sockets;
    Outcome outcome = Outcome::success();
};

// Runs the helper at `helperPath` with no argument and no environment, and takes the
// HelperSocketCount sockets it bound. Its run is bounded by `limit`: past it the helper is
// killed. The helper has ended when this returns. On failure the outcome says why, in words, and
// what to do.
BoundSockets BindThroughHelper(const QString &helperPath,
                               std::chrono::milliseconds limit = HelperTimeLimit,
                               const ProgramWords &words = {});

// Binds `port` on every local IPv4 address: one exclusive socket where `count` is 1, else a
// group of `count` sockets sharing it, after an exclusive bind has found it free. Where this
// process may not bind the port, the helper does (and gives at most HelperSocketCount). On
// failure, the reason in words.
BoundSockets BindPort(int port, int count, const ProgramWords &words = {});
