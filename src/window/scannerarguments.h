#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the window's command line asks for. The window takes no argument: --help and --version
// print and end, anything else is refused, and none of them opens the window or scans.
struct ScannerArguments
{
    enum Action { OpenWindow, ShowHelp, ShowVersion, UsageError };

    Action action = OpenWindow;
    QString errorText; // for a usage error: what is wrong, without the program's name
};

// Reads the arguments, the program's name first.
ScannerArguments ParseScannerArguments(const QStringList &arguments);

// --help's text, --version's, and the line a usage error ends with.
QString ScannerHelpText();
QString ScannerVersionText(const QString &version);
QString ScannerUsageLine();

// The line for a session without a display (no DISPLAY or WAYLAND_DISPLAY, nor a platform
// chosen with QT_QPA_PLATFORM): the window cannot open, and the command can scan.
QString NoDisplayText();
// Whether the environment names a display for the window: the values of QT_QPA_PLATFORM,
// DISPLAY and WAYLAND_DISPLAY.
bool NamesDisplay(const QString &qpaPlatform, const QString &x11Display,
                  const QString &waylandDisplay);

// The number of a local X display such as ":0", ":1.0" or "unix:2"; none for one on another
// host (as SSH forwards it) or a name that is no display.
std::optional<int> LocalX11Display(const QString &x11Display);
// Whether an X server listens for local display `number`, on its abstract socket or the one in
// /tmp/.X11-unix.
bool X11ServerListens(int number);
