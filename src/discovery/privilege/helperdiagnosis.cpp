/*
 * Finds the reason by testing one possible obstacle after another and returning the first that
 * applies. The order matters: the tests after the capability check may take it that the file has
 * the capability, as their texts say, and NotGranted is what remains when no test finds anything.
 */
#include "discovery/privilege/helperdiagnosis.h"

#include <QFile>

#include <cerrno>

#include <endian.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Whether the file's capability set holds cap_net_bind_service, permitted and effective.
bool grantsBindService(const QByteArray &path)
{
    vfs_ns_cap_data data {};
    const ssize_t size = ::getxattr(path.constData(), "security.capability", &data, sizeof data);
    // A failed read gives -1, so the comparison must stay signed to catch it along with a value
    // too short.
    if (size < ssize_t(XATTR_CAPS_SZ_1))
        return false;
    // The attribute is stored little-endian. Capability 10 is bit 10 of the first word, mask 1024.
    return (le32toh(data.magic_etc) & VFS_CAP_FLAGS_EFFECTIVE) != 0
        && (le32toh(data.data[0].permitted) & (1U << CAP_NET_BIND_SERVICE)) != 0;
}

} // namespace

HelperProblem DiagnoseHelper(const QString &helperPath)
{
    const QByteArray path = QFile::encodeName(helperPath);
    struct stat status = {};
    // Other errors, such as EACCES from a closed folder on the way, mean the file may well exist.
    if (::stat(path.constData(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? HelperProblem::Missing
                                                   : HelperProblem::NotExecutable;
    if (!S_ISREG(status.st_mode))
        return HelperProblem::NotExecutable;
    if (::access(path.constData(), X_OK) != 0) {
        // As an administrator keeps it for one group, with dpkg-statoverride.
        const bool forOthers = (status.st_mode & S_IXOTH) != 0;
        const bool forOwnerOrGroup = (status.st_mode & (S_IXUSR | S_IXGRP)) != 0;
        return forOwnerOrGroup && !forOthers ? HelperProblem::OwnerAndGroupOnly
                                             : HelperProblem::NotExecutable;
    }
    if (!grantsBindService(path))
        return HelperProblem::NoCapability;
    struct statvfs fileSystem = {};
    if (::statvfs(path.constData(), &fileSystem) == 0 && (fileSystem.f_flag & ST_NOSUID) != 0)
        return HelperProblem::NoSuid;
    if (::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1)
        return HelperProblem::NoNewPrivileges;
    if (::prctl(PR_CAPBSET_READ, CAP_NET_BIND_SERVICE, 0, 0, 0) == 0)
        return HelperProblem::NotInBoundingSet;
    return HelperProblem::NotGranted;
}
