#define _GNU_SOURCE

#include "discovery/privilege/portgroup.h"

#include <errno.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

/* How long a caller waits for another one's binding to end: that takes microseconds, so only a
 * caller stopped in the middle holds the lock this long. Measured on the clock, not counted in
 * retries: on a busy machine each pause lasts longer than asked, and a count would stretch the
 * wait past the time the scanner gives its helper, which would then be stopped unheard instead
 * of saying that the port is in use. */
enum { LockWaitMilliseconds = 2000, LockRetryMicroseconds = 500 };
/* How long the group waits for its own exclusive socket to be let go (see bind_locked). */
enum { ReleaseWaitMilliseconds = 100, ReleaseRetryMicroseconds = 200 };

static long long monotonic_microseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

/* A socket bound to `port` on every local IPv4 address, sharing it with the rest of its group
 * where `shared`; or -1 with the reason in errno. */
static int bind_socket(int port, int shared)
{
    const int bound = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (bound < 0)
        return -1;
    const int on = 1;
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if ((shared && setsockopt(bound, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
        || bind(bound, (const struct sockaddr *)&address, sizeof address) != 0) {
        const int error = errno;
        close(bound);
        errno = error;
        return -1;
    }
    return bound;
}

/* The lock is a name in the abstract UNIX socket namespace: it belongs to one network
 * namespace, as the port does, only one socket can hold it, and it is let go when its holder
 * closes it or ends, however that happens. The user is in the name because only one user's
 * sockets can form a group; another user's binding meets EADDRINUSE in the kernel. Gives the
 * holding socket, or -1 with the reason in errno: EADDRINUSE when another caller kept it past
 * the wait. */
static int take_lock(int port)
{
    const int lock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (lock < 0)
        return -1;
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const int length = snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                "vantrel-scanner/udp-%d/uid-%u", port, (unsigned)geteuid());
    const socklen_t size = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + length);
    const struct timespec pause = {0, LockRetryMicroseconds * 1000L};
    const long long deadline = monotonic_microseconds() + LockWaitMilliseconds * 1000LL;
    while (1) {
        if (bind(lock, (const struct sockaddr *)&address, size) == 0)
            return lock;
        if (errno != EADDRINUSE || monotonic_microseconds() >= deadline)
            break;
        nanosleep(&pause, NULL);
    }
    const int error = errno;
    close(lock);
    errno = error;
    return -1;
}

static void close_all(int sockets[], int count)
{
    for (int i = 0; i < count; ++i)
        close(sockets[i]);
}

/* The exclusive bind fails wherever another socket holds the port, shared or not; under the
 * lock, no other caller's group can start between it and the group's own binds. */
static int bind_locked(int port, int count, int sockets[])
{
    const int exclusive = bind_socket(port, 0);
    if (exclusive < 0)
        return errno;
    if (count == 1) {
        sockets[0] = exclusive;
        return 0;
    }
    close(exclusive);
    /* A process that reads this one's descriptors in /proc at the moment of the close (ss -p, or
     * a scan naming a port's holder) holds the exclusive socket, and with it the port, until it
     * is done; no scan can take the port meanwhile, as this one holds the lock. */
    const struct timespec pause = {0, ReleaseRetryMicroseconds * 1000L};
    const long long deadline = monotonic_microseconds() + ReleaseWaitMilliseconds * 1000LL;
    while ((sockets[0] = bind_socket(port, 1)) < 0 && errno == EADDRINUSE
           && monotonic_microseconds() < deadline)
        nanosleep(&pause, NULL);
    if (sockets[0] < 0)
        return errno;
    for (int i = 1; i < count; ++i) {
        sockets[i] = bind_socket(port, 1);
        if (sockets[i] < 0) {
            const int error = errno;
            close_all(sockets, i);
            return error;
        }
    }
    return 0;
}

int BindPortGroup(int port, int count, int sockets[])
{
    if (count < 1)
        return EINVAL;
    const int lock = take_lock(port);
    if (lock < 0)
        return errno;
    const int status = bind_locked(port, count, sockets);
    close(lock);
    return status;
}
