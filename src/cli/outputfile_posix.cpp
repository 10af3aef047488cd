// WriteOutputFile on POSIX systems: every step relative to a descriptor of the folder, so that
// a folder or a name swapped meanwhile cannot lead the write anywhere else.

#include "cli/outputfile.h"

#include "discovery/common/descriptor.h"
#include "discovery/common/systemerror.h"
#include "process/standarddescriptors.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Random names in a row that may be taken before the write gives up: with 64 random bits each,
// only names planted on purpose are ever taken, and a planter cannot guess them.
constexpr int TemporaryNameAttempts = 100;

// The longest name a folder holds (NAME_MAX on Linux).
constexpr qsizetype LongestName = 255;

QString tr(const char *text)
{
    return QCoreApplication::translate("OutputFile", text);
}

OutputFileOutcome refused(const QString &reason)
{
    return {Outcome::failure(reason), true};
}

OutputFileOutcome failed(const QString &reason)
{
    return {Outcome::failure(reason), false};
}

// Whether users other than the folder's owner may add, remove or rename names in it: anyone
// where it is writable by all, the members of its group where that is not this user's own.
// The sticky bit lets each of them change only their own names.
bool othersMayChange(const struct stat &folder)
{
    if ((folder.st_mode & S_ISVTX) != 0)
        return false;
    return (folder.st_mode & S_IWOTH) != 0
        || ((folder.st_mode & S_IWGRP) != 0 && folder.st_gid != ::getegid());
}

QString kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return tr("a symbolic link");
    if (S_ISDIR(mode))
        return tr("a folder");
    if (S_ISFIFO(mode))
        return tr("a FIFO");
    if (S_ISCHR(mode))
        return tr("a character device");
    if (S_ISBLK(mode))
        return tr("a block device");
    if (S_ISSOCK(mode))
        return tr("a socket");
    return tr("not a regular file");
}

// Checks what the name in the folder is now, without following it: nothing, or a regular file
// of this user's. The file's status where there is one.
OutputFileOutcome checkName(int folder, const QByteArray &name, std::optional<struct stat> &file)
{
    file.reset();
    struct stat status = {};
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return failed(SystemErrorText(errno));
    }
    if (S_ISLNK(status.st_mode))
        return refused(tr("it is a symbolic link, which is never written through"));
    if (!S_ISREG(status.st_mode))
        return refused(tr("it is %1, not a regular file").arg(kindOf(status.st_mode)));
    if (status.st_uid != ::geteuid())
        return refused(tr("it belongs to another user (user ID %1)").arg(status.st_uid));
    file = status;
    return {};
}

// ".NAME.RANDOM.tmp": hidden, and ending in neither the file's own extension nor one that a
// collector reads (".prom").
QByteArray temporaryName(const QByteArray &name, const QByteArray &random)
{
    const QByteArray suffix = '.' + random + ".tmp";
    return '.' + name.left(LongestName - 1 - suffix.size()) + suffix;
}

// The mode and group that the new file takes from the one it replaces: no more than either
// allows, so that a file that others may write, or one kept from them, stays no more open than
// a new file is. Where this user cannot give the new file the old one's group, no group has
// access.
bool takePermissions(int descriptor, const struct stat &replaced)
{
    struct stat created = {};
    if (::fstat(descriptor, &created) != 0)
        return false;
    mode_t mode = created.st_mode & replaced.st_mode & 0777;
    if (created.st_gid != replaced.st_gid && ::fchown(descriptor, uid_t(-1), replaced.st_gid) != 0)
        mode &= ~mode_t(S_IRWXG);
    return mode == (created.st_mode & 0777) || ::fchmod(descriptor, mode) == 0;
}

} // namespace

QByteArray RandomNamePart()
{
    return QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
}

OutputFileOutcome WriteOutputFile(const QString &path, const QByteArray &bytes)
{
    return WriteOutputFile(path, bytes, RandomNamePart);
}

OutputFileOutcome WriteOutputFile(const QString &path, const QByteArray &bytes,
                                  const std::function<QByteArray()> &randomPart)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.contains('\0'))
        return refused(tr("the name holds a NUL character"));
    const qsizetype slash = encoded.lastIndexOf('/');
    const QByteArray name = encoded.mid(slash + 1);
    const QByteArray folderName = slash < 0 ? QByteArray(".")
        : slash == 0                        ? QByteArray("/")
                                            : encoded.left(slash);
    if (name.isEmpty() || name == "." || name == "..")
        return refused(tr("it names a folder, not a file"));

    const Descriptor folder(::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return failed(tr("its folder cannot be opened: %1").arg(SystemErrorText(errno)));
    struct stat folderStatus = {};
    if (::fstat(folder.get(), &folderStatus) != 0)
        return failed(SystemErrorText(errno));
    if (othersMayChange(folderStatus))
        return refused(tr("its folder %1 may be written by other users and has no sticky bit")
                           .arg(QFile::decodeName(folderName)));
    std::optional<struct stat> replaced;
    if (OutputFileOutcome check = checkName(folder.get(), name, replaced); !check.outcome)
        return check;

    // Made here and now, never opened where something has the name already.
    QByteArray temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < TemporaryNameAttempts && descriptor < 0; ++attempt) {
        temporary = temporaryName(name, randomPart());
        descriptor = ::openat(folder.get(), temporary.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (descriptor < 0 && errno != EEXIST)
            return failed(tr("no new file can be made beside it: %1").arg(SystemErrorText(errno)));
    }
    if (descriptor < 0)
        return failed(tr("no new file can be made beside it: %1 random names in a row were taken")
                          .arg(TemporaryNameAttempts));
    Descriptor file(descriptor);
    const auto discard = [&](const OutputFileOutcome &outcome) {
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return outcome;
    };

    if (replaced && !takePermissions(file.get(), *replaced))
        return discard(failed(SystemErrorText(errno)));
    errno = 0;
    if (!WriteAll(file.get(), bytes) || ::fsync(file.get()) != 0 || !file.close())
        return discard(failed(SystemErrorText(errno != 0 ? errno : EIO)));
    // Once more, for a name planted while the file was written.
    if (OutputFileOutcome check = checkName(folder.get(), name, replaced); !check.outcome)
        return discard(check);
    if (::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0)
        return discard(failed(SystemErrorText(errno)));
    // The rename itself kept over a crash; a folder that cannot be synced loses nothing else.
    ::fsync(folder.get());
    return {};
}
