/*
 * Finds which of descriptors 0 to 2 are closed, then opens /dev/null on those; all three are
 * probed first.
 */
#include "scan/standarddescriptors.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool isClosed(int descriptor)
{
    // F_GETFD changes nothing, and only EBADF counts as closed.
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
    // Ascending order matters: with the lower numbers already filled, open returns the wanted one.
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        if (*flags[descriptor])
            fill(descriptor);
    }
    return closed;
}
