#pragma once

#include "discovery/common/programwords.h"

#include <QString>

// The words for `count` answers that the system dropped at the socket since the bind.
QString LostAnswersText(qint64 count, const ProgramWords &words = {});

// The words for `count` device answers that found every row of the table taken.
QString TableFullText(qint64 count);
