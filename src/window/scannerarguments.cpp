/*
 * Turns the command line into one action, supplies the texts for it, and judges from environment
 * values whether the window has a display to open on. Nothing here prints or ends the program; the
 * caller acts on the results. For the display, NamesDisplay() looks only at whether the values are
 * empty, LocalX11Display() takes the number out of a local name, and X11ServerListens() tries to
 * connect with that number.
 */
#include "window/scannerarguments.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

ScannerArguments ParseScannerArguments(const QStringList &arguments)
{
    ScannerArguments parsed;
    for (const QString &argument : arguments.mid(1)) {
        if (argument == u"--help" || argument == u"-h" || argument == u"--version"
            || argument == u"-V") {
            // The first of them decides, as GNU programs have it.
            if (parsed.action == ScannerArguments::OpenWindow)
                parsed.action = argument == u"--help" || argument == u"-h"
                    ? ScannerArguments::ShowHelp
                    : ScannerArguments::ShowVersion;
            // Reading goes on, so a wrong argument later still wins: "--help --bad" is a usage
            // error, while "--version --help" shows the version.
            continue;
        }
        // Anything else is refused, Qt's own options too: the window is always the same.
        parsed.action = ScannerArguments::UsageError;
        // A lone "-" is reported as an unexpected argument, not as an option.
        parsed.errorText = argument.startsWith(u'-') && argument.size() > 1
            ? u"unknown option '%1'"_s.arg(argument)
            : u"unexpected argument '%1': the window takes none"_s.arg(argument);
        return parsed;
    }
    return parsed;
}

QString ScannerHelpText()
{
    return uR"(Usage: vantrel-scanner [OPTION]
Open the window of the Vantrel Network Scanner, which finds the devices on the
local network at once: it broadcasts the discovery request from UDP port 1010
through every attached network and lists every device that answers. Its
Refresh button scans again.

  -h, --help     display this help and exit
  -V, --version  output version information and exit

With no option it opens the window and scans. From a terminal, or on a machine
without a display, vantrel-scan runs the same scan.

Full documentation: man vantrel-scanner
)"_s;
}

QString ScannerVersionText(const QString &version)
{
    return uR"(vantrel-scanner (Vantrel Network Scanner) %1
Copyright (C) 2026 Vantrel. All rights reserved.
)"_s.arg(version);
}

QString ScannerUsageLine()
{
    return u"Usage: vantrel-scanner [--help | --version]"_s;
}

QString NoDisplayText()
{
    return u"vantrel-scanner: there is no display to open the window on; vantrel-scan scans "
           "from a terminal."_s;
}

bool NamesDisplay(const QString &qpaPlatform, const QString &x11Display,
                  const QString &waylandDisplay)
{
    // A platform chosen by name (offscreen, vnc, eglfs, ...) needs neither variable.
    return !qpaPlatform.isEmpty() || !x11Display.isEmpty() || !waylandDisplay.isEmpty();
}

std::optional<int> LocalX11Display(const QString &x11Display)
{
    // ":1.0" gives 1 and "unix:2" gives 2; "localhost:10.0" does not match, as it names a host. At
    // most five digits are taken, so toInt() cannot overflow.
    static const QRegularExpression local(u"^(?:unix)?:([0-9]{1,5})(?:\\.[0-9]+)?$"_s);
    const QRegularExpressionMatch match = local.match(x11Display);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

bool X11ServerListens(int number)
{
    // The copy below checks no length: these 16 characters and the digits of any int fit the 108
    // bytes that sun_path has on Linux.
    const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
    // The abstract name first, as Xorg and Xwayland offer both; then the file.
    for (const bool abstract : {true, false}) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0)
            return true; // no way to tell: Qt says what it finds
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // An abstract name begins with a null byte, which the zeroed structure already holds, so
        // the path is copied in one byte further on.
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
        // An abstract name is exactly as long as the size says, and a null at its end would belong
        // to the name; a file's path counts its closing null instead. For display 0 both come to
        // 20 bytes on Linux.
        const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size())
                                    + (abstract ? 0 : 1));
        const bool connected
            = ::connect(socket, reinterpret_cast<const sockaddr *>(&address), size) == 0;
        ::close(socket);
        // Being accepted is the whole test; nothing is sent, and the socket is already closed.
        if (connected)
            return true;
    }
    return false;
}
