/* vantrel-bind-1010: binds UDP port 1010 on every local IPv4 address for the Vantrel Network
 * Scanner, and hands the socket over, so that the scanner itself holds no privilege.
 *
 * It is the one program of the package with a file capability, cap_net_bind_service, and it
 * takes nothing from whoever starts it but descriptor 3, a UNIX socket: no argument and no
 * environment variable is read, and the port, the address, the protocol and the number of
 * sockets are constants. It checks that the port is free with an exclusive bind, binds a group of
 * sockets that share the port (SO_REUSEPORT) under a lock that every scan of the user takes
 * (portgroup.c), drops every capability, sends one status (0, or the
 * errno of the failure) with the bound sockets attached, and exits.
 *
 * Linux admits to a group only sockets of the user who bound its first one: the helper runs as
 * the user who started it, so the group is that user's, and no other user can join it. */
#define _GNU_SOURCE

#include <errno.h>
#include <linux/capability.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "discovery/common/ports.h"
#include "discovery/privilege/helpergroup.h"
#include "discovery/privilege/portgroup.h"

enum { Channel = 3, Sockets = HelperGroupSize };

static int is_unix_socket(int descriptor)
{
    struct stat status;
    int domain = 0;
    socklen_t size = sizeof domain;
    return fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode)
        && getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX;
}

/* Empties the permitted, effective and inheritable sets; the ambient set goes with them. */
static int drop_capabilities(void)
{
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
    memset(data, 0, sizeof data);
    return (int)syscall(SYS_capset, &header, data);
}

int main(void)
{
    if (!is_unix_socket(Channel)) {
        fputs("vantrel-bind-1010: descriptor 3 is no UNIX socket; this helper is started by "
              "vantrel-scanner, which takes the sockets it binds\n",
              stderr);
        return 2;
    }

    int group[Sockets];
    int32_t status = BindPortGroup(ScannerPort, Sockets, group);
    if (drop_capabilities() != 0 && status == 0) {
        status = errno;
        for (int i = 0; i < Sockets; ++i)
            close(group[i]);
    }

    struct iovec part = {&status, sizeof status};
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    union {
        char bytes[CMSG_SPACE(sizeof group)];
        struct cmsghdr alignment;
    } control;
    if (status == 0) {
        memset(&control, 0, sizeof control);
        message.msg_control = control.bytes;
        message.msg_controllen = sizeof control.bytes;
        struct cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof group);
        memcpy(CMSG_DATA(header), group, sizeof group);
    }
    if (sendmsg(Channel, &message, MSG_NOSIGNAL) != (ssize_t)sizeof status) {
        perror("vantrel-bind-1010: sending the status");
        return 3;
    }
    return status == 0 ? 0 : 1;
}
