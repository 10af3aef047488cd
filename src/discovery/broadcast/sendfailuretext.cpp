#include "discovery/broadcast/sendfailuretext.h"

#include "discovery/common/ports.h"
#include "discovery/common/systemerror.h"

#include <cerrno>

using namespace Qt::StringLiterals;

QString SendFailureText(const QString &host, int port, int error, const QString &systemText)
{
    return u"The request to %1 port %2 could not be sent (%3). %4"_s.arg(
        host, QString::number(port), error != 0 ? SystemErrorText(error) : systemText,
        SendRemedyText(error));
}

QString SendRemedyText(int error)
{
    switch (error) {
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENODEV:
    case EADDRNOTAVAIL:
        return u"No network is connected, or none has a route for it. Connect this computer to "
               "the devices' network, then press Refresh."_s;
    case EPERM:
        return u"A firewall on this computer refuses it. Let UDP out from port %1 to port %2, "
               "then press Refresh."_s.arg(QString::number(Discovery::ScannerPort),
                                           QString::number(Discovery::DevicePort));
    default:
        return u"Press Refresh to try again."_s;
    }
}

QString NoNetworkText(const QString &destination)
{
    return u"The request to %1 could not be sent: no network is connected (no network adapter is "
           "up, allows broadcasts and holds an IPv4 address). Connect this computer to the "
           "devices' network, then press Refresh."_s.arg(destination);
}
