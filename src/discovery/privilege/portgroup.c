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
/* How long a lock whose holder's user cannot be told is waited for before it is passed over. A
 * scan is such a holder only between binding the name and listening there, for microseconds;
 * longer, it is a program of another user that took the name and does not listen, or keeps its
 * backlog full. Once for each name at most: 0.8 s in all, within the time the scanner gives its
 * helper. */
enum { UnknownHolderGraceMilliseconds = 100 };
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

socklen_t PortLockAddress(int port, unsigned uid, int index, struct sockaddr_un *address)
{
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    /* sun_path[0] stays NUL: the abstract namespace. */
    const int length = snprintf(address->sun_path + 1, sizeof address->sun_path - 1,
                                "vantrel-scanner/udp-%d/uid-%u/%d", port, uid, index);
    return (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + length);
}

enum Holder { HolderUnknown, HolderThisUser, HolderOtherUser };

/* Who listens on the lock at `address`. The kernel records the user a socket listens as, and
 * gives it to whoever connects (SO_PEERCRED): no holder can claim another user's. The user is
 * unknown where the name is only bound, not listened on, or the holder's backlog is full: the
 * connection, not blocking, then fails. A connection made stays in the
 * holder's backlog until the holder ends, as nobody accepts it; a failed one takes no room. */
static enum Holder lock_holder(const struct sockaddr_un *address, socklen_t size)
{
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return HolderUnknown;
    enum Holder holder = HolderUnknown;
    struct ucred credentials;
    socklen_t length = sizeof credentials;
    if (connect(probe, (const struct sockaddr *)address, size) == 0
        && getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
        && length == sizeof credentials)
        holder = credentials.uid == geteuid() ? HolderThisUser : HolderOtherUser;
    close(probe);
    return holder;
}

/* Takes the lock at `address`: gives the socket that listens on it once bound; -1 with the
 * reason in errno, EADDRINUSE where a scan of this user kept it past `deadline`; or -2 where it is
 * no lock of this user's: held by another user, or by a holder whose user is still unknown after
 * the grace. The grace is counted for each name: two scans that passed over the same name meet
 * on the next one at the same moment, and the second must see the first one listen there. A
 * holder is asked who it is only until it answers, so that each caller takes at most one place
 * in its backlog, however long it waits. */
static int hold_lock(const struct sockaddr_un *address, socklen_t size, long long deadline)
{
    const int lock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lock < 0)
        return -1;
    const struct timespec pause = {0, LockRetryMicroseconds * 1000L};
    enum Holder holder = HolderUnknown;
    long long grace = -1;
    int result = -1;
    while (1) {
        if (bind(lock, (const struct sockaddr *)address, size) == 0) {
            /* Until it listens, this scan's user is unknown to the others: the grace covers
             * that moment. */
            if (listen(lock, SOMAXCONN) == 0)
                return lock;
            break;
        }
        if (errno != EADDRINUSE)
            break;
        if (holder == HolderUnknown)
            holder = lock_holder(address, size);
        const long long now = monotonic_microseconds();
        if (grace < 0)
            grace = now + UnknownHolderGraceMilliseconds * 1000LL;
        if (holder == HolderOtherUser || (holder == HolderUnknown && now >= grace)) {
            result = -2;
            break;
        }
        if (holder == HolderThisUser && now >= deadline) {
            errno = EADDRINUSE;
            break;
        }
        nanosleep(&pause, NULL);
    }
    const int error = errno;
    close(lock);
    errno = error;
    return result;
}

/* The lock is a listening socket on a name in the abstract UNIX socket namespace: it belongs to
 * one network namespace, as the port does, whatever the mount namespace or the environment (a
 * cron job, a service with a private /tmp and no home), only one socket can hold it, and it is
 * let go when its holder closes it or ends, however that happens. The system keeps the names of
 * stream sockets apart from those of datagram sockets (the kind this lock once was). The user
 * is in the name because only one user's sockets can form a group. Any user may bind any such
 * name, so a name that another user holds is passed over for the next one: the scans of one
 * user still meet on the first name free of others. Only where another user holds all of them
 * does the scan go on without a lock, rather than be stopped by that user. Gives 0 with the
 * holding socket in *lock, -1 there where there is none; or the errno of the failure:
 * EADDRINUSE when a scan of this user kept it past the wait. */
static int take_lock(int port, int *lock)
{
    const long long deadline = monotonic_microseconds() + LockWaitMilliseconds * 1000LL;
    for (int index = 0; index < PortLockNames; ++index) {
        struct sockaddr_un address;
        const socklen_t size = PortLockAddress(port, (unsigned)geteuid(), index, &address);
        *lock = hold_lock(&address, size, deadline);
        if (*lock == -1)
            return errno;
        if (*lock >= 0)
            return 0;
    }
    *lock = -1;
    return 0;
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
    int lock = -1;
    const int error = take_lock(port, &lock);
    if (error != 0)
        return error;
    const int status = bind_locked(port, count, sockets);
    if (lock >= 0)
        close(lock);
    return status;
}
