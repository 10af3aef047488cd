#pragma once

#include <QString>

// vantrel-scan's --help text and its --version text.
QString HelpText();
QString VersionText();
