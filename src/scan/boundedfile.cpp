#include "scan/boundedfile.h"

#include "discovery/common/descriptor.h"
#include "discovery/common/systemerror.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The system's calls for a file all live here, the one place another platform replaces.

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("BoundedFile", text);
}

QString number(qint64 value)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(value);
}

BoundedFile refused(const QString &why)
{
    BoundedFile file;
    file.errorText = why;
    return file;
}

// Why a file of this kind is not read, or nothing for a regular file.
QString kindRefused(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return tr("it is a folder, not a file");
    if (S_ISFIFO(mode))
        return tr("it is a pipe (a FIFO), not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return tr("it is a device, not a file");
    if (S_ISSOCK(mode))
        return tr("it is a socket, not a file");
    return tr("it is not a regular file");
}

QString tooLarge(qint64 size, qint64 maxBytes)
{
    return tr("it holds %1 bytes, more than the %2 such a file may hold")
        .arg(number(size), number(maxBytes));
}

} // namespace

BoundedFile ReadBoundedFile(const QString &path, qint64 maxBytes)
{
    maxBytes = std::max<qint64>(maxBytes, 0);
    const QByteArray name = QFile::encodeName(path);
    // Its kind from its name first, so that a device is never opened at all (opening one may
    // act on it); then from what was opened, in case the name was given to another meanwhile.
    if (struct stat named = {}; ::stat(name.constData(), &named) == 0 && !S_ISREG(named.st_mode))
        return refused(kindRefused(named.st_mode));
    // Without blocking: opening a FIFO that no one writes to waits for a writer otherwise.
    // Nothing it names becomes the controlling terminal, and no program started later
    // inherits it.
    int opened = -1;
    do
        opened = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (opened < 0 && errno == EINTR);
    if (opened < 0) {
        const int error = errno;
        BoundedFile file = refused(SystemErrorText(error));
        file.missing = error == ENOENT;
        return file;
    }
    const Descriptor descriptor(opened);

    struct stat status = {};
    if (::fstat(descriptor.get(), &status) != 0)
        return refused(SystemErrorText(errno));
    if (const QString kind = kindRefused(status.st_mode); !kind.isEmpty())
        return refused(kind);
    if (status.st_size > maxBytes)
        return refused(tooLarge(status.st_size, maxBytes));

    // One byte past the bound tells a file that grew since, or that claims no size (as those
    // of /proc do), from one that fits.
    const qint64 wanted = maxBytes + 1;
    BoundedFile file;
    file.bytes.resize(qsizetype(std::min<qint64>(status.st_size, maxBytes) + 1));
    qint64 held = 0;
    while (held < wanted) {
        if (held == file.bytes.size())
            file.bytes.resize(qsizetype(std::min(wanted, std::max<qint64>(held * 2, 4096))));
        const ssize_t count
            = ::read(descriptor.get(), file.bytes.data() + held, size_t(file.bytes.size() - held));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return refused(SystemErrorText(errno));
        if (count == 0)
            break;
        held += count;
    }
    if (held > maxBytes)
        return refused(
            tr("it holds more than the %1 bytes such a file may hold").arg(number(maxBytes)));
    file.bytes.resize(qsizetype(held));
    return file;
}
