#include "discovery/common/systemerror.h"

#include <cstring>

// Sockets fail with errnos too, so the C library's words serve every code.
QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
