/* vantrel-metrics-handover: hands the metrics that the metrics service wrote in its state
 * folder to the node exporter's textfile collector. The service runs it as root, once its scan
 * has ended (ExecStartPost=+):
 *
 *   vantrel-metrics-handover STATE_FOLDER NAME COLLECTOR_FOLDER
 *
 * Whatever lies in the state folder is the service user's, and that user parses network input:
 * it may have put a symbolic link, a FIFO, a hard link, a folder or a huge file at NAME, and may
 * still change it. So NAME is opened once, without following a link and without blocking, and
 * the open file is checked (a regular file of the service's user, with one link, of at most
 * MaxBytes), then its bytes are copied into a new file of root's in the collector's folder,
 * which is renamed over NAME there. Nothing else in the state folder is looked at, changed or
 * removed. The service's user is the owner of the state folder, which systemd made and gave to
 * it in a folder that only root may change. Anything else is refused with one line on standard
 * error, and the collector's file stays as it was.
 *
 * C on the C library alone, like the bind helper: it runs as root. */
#define _GNU_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* 64 MiB: 1 KiB for each of 65,536 devices, whose info series takes about 200 bytes each. */
enum { MaxBytes = 64 * 1024 * 1024 };

static const char Program[] = "vantrel-metrics-handover";

/* One line for the journal, naming the file and why it is refused; returns the exit status. */
static int refuse(const char *folder, const char *name, const char *why)
{
    fprintf(stderr, "%s: %s%s%s: %s; the collector's file stays as it was\n", Program, folder,
            name ? "/" : "", name ? name : "", why);
    return 1;
}

static const char *file_kind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a folder, not a regular file";
    if (S_ISFIFO(mode))
        return "is a FIFO, not a regular file";
    return "is not a regular file";
}

static int write_all(int descriptor, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return -1;
        bytes += written;
        size -= (size_t)written;
    }
    return 0;
}

/* Copies at most MaxBytes from `source` to `target`; errno is EFBIG where there is more. */
static int copy_bounded(int source, int target)
{
    static char buffer[65536];
    size_t total = 0;
    for (;;) {
        const ssize_t count = read(source, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            return 0;
        total += (size_t)count;
        if (total > MaxBytes) {
            errno = EFBIG;
            return -1;
        }
        if (write_all(target, buffer, (size_t)count) != 0)
            return -1;
    }
}

/* The bytes of the open `source` into the collector's folder as `name`, through a new file of
 * root's beside it that no one else may have made. */
static int hand_over(int source, const char *collector_path, const char *name)
{
    const int collector = open(collector_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat folder;
    if (collector < 0 || fstat(collector, &folder) != 0)
        return refuse(collector_path, NULL, strerror(errno));
    if (folder.st_uid != 0 || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refuse(collector_path, NULL, "is not a folder that root alone may write in");

    /* Not a name the collector reads (it reads *.prom). */
    char temporary[NAME_MAX + 1];
    const int length = snprintf(temporary, sizeof temporary, ".%s.%ld", name, (long)getpid());
    if (length < 0 || (size_t)length >= sizeof temporary)
        return refuse(collector_path, name, "the name is too long");
    const int target
        = openat(collector, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (target < 0)
        return refuse(collector_path, temporary, strerror(errno));
    /* The unit's umask must not take the collector's read access away. */
    int status = 0;
    if (fchown(target, 0, 0) != 0 || fchmod(target, 0644) != 0 || copy_bounded(source, target) != 0
        || fsync(target) != 0)
        status = errno;
    if (close(target) != 0 && status == 0)
        status = errno;
    if (status == 0 && renameat(collector, temporary, collector, name) != 0)
        status = errno;
    if (status != 0) {
        unlinkat(collector, temporary, 0);
        return refuse(collector_path, name,
                      status == EFBIG ? "the metrics grew past their bound while read"
                                      : strerror(status));
    }
    /* The new name on disk, too, before the service counts as done. */
    fsync(collector);
    close(collector);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s STATE_FOLDER NAME COLLECTOR_FOLDER\n", Program);
        return 2;
    }
    const char *state_path = argv[1];
    const char *name = argv[2];
    if (name[0] == '\0' || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        fprintf(stderr, "%s: %s is no file name\n", Program, name);
        return 2;
    }

    /* The state folder itself, not a link to it: the unit names the folder systemd made. */
    const int state = open(state_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat folder;
    if (state < 0 && (errno == ENOTDIR || errno == ELOOP))
        return refuse(state_path, NULL, "is a symbolic link or no folder; name the folder itself");
    if (state < 0 || fstat(state, &folder) != 0)
        return refuse(state_path, NULL, strerror(errno));
    if (folder.st_uid == 0)
        return refuse(state_path, NULL, "belongs to root, not to the service's user");

    const int source
        = openat(state, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (source < 0)
        return refuse(state_path, name,
                      errno == ELOOP ? "is a symbolic link, not a regular file" : strerror(errno));
    struct stat file;
    char why[128];
    if (fstat(source, &file) != 0)
        return refuse(state_path, name, strerror(errno));
    if (!S_ISREG(file.st_mode))
        return refuse(state_path, name, file_kind(file.st_mode));
    if (file.st_uid != folder.st_uid) {
        snprintf(why, sizeof why, "belongs to user %ju, not to the service's user %ju",
                 (uintmax_t)file.st_uid, (uintmax_t)folder.st_uid);
        return refuse(state_path, name, why);
    }
    if (file.st_nlink != 1) {
        snprintf(why, sizeof why, "has %ju links (a hard link), not 1", (uintmax_t)file.st_nlink);
        return refuse(state_path, name, why);
    }
    if (file.st_size > MaxBytes) {
        snprintf(why, sizeof why, "holds %jd bytes, more than %d", (intmax_t)file.st_size,
                 MaxBytes);
        return refuse(state_path, name, why);
    }
    return hand_over(source, argv[3], name);
}
