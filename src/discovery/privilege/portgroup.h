/* Binding one UDP port on every local IPv4 address with a group of sockets that share it, after
 * finding the port free. Plain C on the C library alone, so that the bind helper
 * (src/bindhelper), which holds a privilege, and the scanner's direct bind run the same steps. */
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How many names the lock of one port and user may take: any user can take any of them, and a
 * caller passes over those that another user holds. */
enum { PortLockNames = 8 };

/* The name `index` (0 to PortLockNames - 1) of the lock of `port` for the user `uid`, in the
 * abstract UNIX socket namespace, as "vantrel-scanner/udp-1010/uid-1000/0"; gives the size of
 * the address. */
socklen_t PortLockAddress(int port, unsigned uid, int index, struct sockaddr_un *address);

/* Binds `count` close-on-exec UDP sockets to `port` into sockets[0..count-1]: one exclusive
 * socket where `count` is 1, else a group that shares the port (SO_REUSEPORT), bound only once
 * an exclusive bind has found the port free. Two callers never both succeed: the finding and
 * the group's binding happen under a lock that only the caller's own user can hold, one for
 * each network namespace, so a second caller finds the first one's group and fails with
 * EADDRINUSE. A lock name that another user holds is passed over, after a short grace where
 * its holder's user cannot be told, so that no other user can stop the binding; where another
 * user holds every name, the binding goes on without the lock. Gives 0, or the
 * errno of the failure with no socket left open. */
int BindPortGroup(int port, int count, int sockets[]);

#ifdef __cplusplus
}
#endif
