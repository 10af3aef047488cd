/*
 * Words the failures of a send for the user, pairing a cause with a step that mends it. The errno
 * picks the advice, and the caller's ProgramWords supply the closing step, so the same texts serve
 * the window and the command.
 */
#include "discovery/broadcast/sendfailuretext.h"

#include "discovery/common/ports.h"
#include "discovery/common/systemerror.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// "press Refresh" as a sentence of its own.
QString sentence(const QString &step)
{
    // The empty case is kept apart because front() must not be called on an empty string.
    return step.isEmpty() ? step : step.front().toUpper() + step.mid(1);
}

} // namespace

QString SendFailureText(const QString &host, int port, int error, const QString &systemText,
                        const ProgramWords &words)
{
    // Passing all the values in one arg() call keeps a "%1" inside the system's text from being
    // replaced in turn.
    return u"The request to %1 port %2 could not be sent (%3). %4"_s.arg(
        host, QString::number(port), error != 0 ? SystemErrorText(error) : systemText,
        SendRemedyText(error, words));
}

QString SendRemedyText(int error, const ProgramWords &words)
{
    switch (error) {
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENODEV:
    case EADDRNOTAVAIL:
        return u"No network is connected, or none has a route for it. Connect this computer to "
               "the devices' network, then %1."_s.arg(words.retry);
    case EPERM:
        return u"A firewall on this computer refuses it. Let UDP out from port %1 to port %2, "
               "then %3."_s.arg(QString::number(Discovery::ScannerPort),
                                QString::number(Discovery::DevicePort), words.retry);
    // Also taken for 0, meaning an unknown or mixed cause; "press Refresh" gives "Press Refresh to
    // try again."
    default:
        return u"%1 to try again."_s.arg(sentence(words.retry));
    }
}

QString NoNetworkText(const QString &destination, const ProgramWords &words)
{
    return u"The request to %1 could not be sent: no network is connected (no network adapter is "
           "up, allows broadcasts and holds an IPv4 address). Connect this computer to the "
           "devices' network, then %2."_s.arg(destination, words.retry);
}
