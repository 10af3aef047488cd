/*
 * Words an errno through strerror, decoded from the locale's encoding.
 */
#include "discovery/common/systemerror.h"

#include <cstring>

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
