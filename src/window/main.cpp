#include "scan/standarddescriptors.h"
#include "window/udpserve.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before anything takes a descriptor, so that no file of the window's is opened as 0 to 2,
    // where a plugin's or a library's messages would land in it.
    OpenClosedStandardDescriptors();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vantrel-scanner"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vantrel-scanner"));

    UDPServe window;
    window.show();
    return app.exec();
}
