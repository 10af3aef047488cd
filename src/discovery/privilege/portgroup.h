/* Binding one UDP port on every local IPv4 address with a group of sockets that share it, after
 * finding the port free. Plain C on the C library alone, so that the bind helper
 * (src/bindhelper), which holds a privilege, and the scanner's direct bind run the same steps. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Binds `count` close-on-exec UDP sockets to `port` into sockets[0..count-1]: one exclusive
 * socket where `count` is 1, else a group that shares the port (SO_REUSEPORT), bound only once
 * an exclusive bind has found the port free. Two callers never both succeed: the finding and
 * the group's binding happen under a lock that every caller of the same user and network takes
 * first, so a second caller finds the first one's group and fails with EADDRINUSE. Gives 0, or
 * the errno of the failure with no socket left open. */
int BindPortGroup(int port, int count, int sockets[]);

#ifdef __cplusplus
}
#endif
