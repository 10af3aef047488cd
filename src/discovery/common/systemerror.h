#pragma once

#include <QString>

// The system's own words for the errno `error`, in the user's language where the C library
// has them.
QString SystemErrorText(int error);
