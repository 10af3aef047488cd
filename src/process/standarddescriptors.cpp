#include "process/standarddescriptors.h"

#include "discovery/common/systemerror.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool isClosed(int descriptor)
{
    return ::fcntl(descriptor, F_GETFD) < 0 && errno == EBADF;
}

// The lowest free number is the closed one, so /dev/null lands exactly there.
void fill(int descriptor)
{
    const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
        ::dup2(opened, descriptor);
        ::close(opened);
    }
}

} // namespace

ClosedStandardDescriptors OpenClosedStandardDescriptors()
{
    ClosedStandardDescriptors closed;
    closed.input = isClosed(0);
    closed.output = isClosed(1);
    closed.error = isClosed(2);
    bool *const flags[] = {&closed.input, &closed.output, &closed.error};
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        if (*flags[descriptor])
            fill(descriptor);
    }
    return closed;
}

bool WriteAll(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n
            = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

bool PrintAskedFor(const QString &text, const char *program, const char *what)
{
    errno = 0;
    const QByteArray bytes = text.toLocal8Bit();
    const bool written
        = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
        && std::fflush(stdout) == 0;
    if (!written)
        std::fprintf(stderr, "%s: the %s cannot be written: %s.\n", program, what,
                     SystemErrorText(errno != 0 ? errno : EIO).toLocal8Bit().constData());
    return written;
}
