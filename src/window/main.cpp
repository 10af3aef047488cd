#include "process/standarddescriptors.h"
#include "window/scannerarguments.h"
#include "window/udpserve.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Before anything takes a descriptor, so that no file of the window's is opened as 0 to 2,
    // where a plugin's or a library's messages would land in it.
    OpenClosedStandardDescriptors();
    // The arguments are read before Qt opens a display, which --help needs no more than a
    // session without one does; none of these paths scans.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ScannerArguments parsed = ParseScannerArguments(arguments);
    switch (parsed.action) {
    case ScannerArguments::ShowHelp:
        return PrintAskedFor(ScannerHelpText(), "vantrel-scanner", "help") ? 0 : 2;
    case ScannerArguments::ShowVersion:
        return PrintAskedFor(ScannerVersionText(QStringLiteral(PROJECT_VERSION)), "vantrel-scanner",
                             "version")
            ? 0
            : 2;
    case ScannerArguments::UsageError:
        std::fprintf(stderr, "vantrel-scanner: %s\n%s\n",
                     parsed.errorText.toLocal8Bit().constData(),
                     ScannerUsageLine().toLocal8Bit().constData());
        return 2;
    case ScannerArguments::OpenWindow:
        break;
    }
    // Without a display Qt would end the program with its own advice to reinstall it. A local
    // X display that no server holds any more (a stale DISPLAY) counts as none.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString x11Display = qEnvironmentVariable("DISPLAY");
    const QString waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    const std::optional<int> localX11 = LocalX11Display(x11Display);
    const bool staleX11 = platform.isEmpty() && waylandDisplay.isEmpty() && localX11
        && !X11ServerListens(*localX11);
    if (!NamesDisplay(platform, x11Display, waylandDisplay) || staleX11) {
        std::fprintf(stderr, "%s\n", NoDisplayText().toLocal8Bit().constData());
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vantrel-scanner"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vantrel-scanner"));

    UDPServe window;
    window.show();
    return app.exec();
}
