#include "udpserve.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    UDPServe window;
    window.show();
    return app.exec();
}
