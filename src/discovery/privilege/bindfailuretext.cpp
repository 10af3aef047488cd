#include "discovery/privilege/bindfailuretext.h"

#include "discovery/common/ports.h"

using namespace Qt::StringLiterals;

namespace {

QString helperCause(HelperProblem problem)
{
    switch (problem) {
    case HelperProblem::Missing:
        return u"The helper is missing. It comes with the package vantrel-scan (sudo apt "
               "install --reinstall vantrel-scan brings it back) and with every build."_s;
    case HelperProblem::NotExecutable:
        return u"The helper cannot be started: it is no executable file, or a folder on its way "
               "is closed to you."_s;
    case HelperProblem::OwnerAndGroupOnly:
        return u"The helper may be started only by its owner and the members of its group, "
               "as an administrator may choose, and you are neither."_s;
    case HelperProblem::NoCapability:
        return u"The helper lacks the capability cap_net_bind_service: a new build or a copy of "
               "it has none, and some file systems and containers keep no file capabilities."_s;
    case HelperProblem::NoSuid:
        return u"The helper has the capability, but its file system is mounted nosuid, where "
               "Linux ignores file capabilities."_s;
    case HelperProblem::NoNewPrivileges:
        return u"The scanner was started with no_new_privs (by a sandbox or a service manager), "
               "so nothing it starts may gain a privilege, the helper's capability included."_s;
    case HelperProblem::NotInBoundingSet:
        return u"This session may never hold the capability cap_net_bind_service (it lies outside "
               "the session's bounding set, as in some containers)."_s;
    case HelperProblem::NotGranted:
        return u"The helper has the capability, but this system does not grant it (a container "
               "may not)."_s;
    }
    return QString();
}

// What mends the cause, up to the step that brings the scanner back.
QString helperRemedy(HelperProblem problem, const QString &path)
{
    switch (problem) {
    case HelperProblem::Missing:
    case HelperProblem::NotExecutable:
    case HelperProblem::NoCapability:
        return u"To give it the capability, run as root\n    sudo setcap "
               "cap_net_bind_service=ep %1\nthen press Refresh."_s.arg(path);
    case HelperProblem::OwnerAndGroupOnly:
        return u"Ask to be made a member of its group (ls -l %1 names it), then log in again "
               "and start the scanner."_s.arg(path);
    case HelperProblem::NoSuid:
        return u"Keep the helper on another file system, or mount this one without nosuid, "
               "then press Refresh."_s;
    case HelperProblem::NoNewPrivileges:
    case HelperProblem::NotInBoundingSet:
    case HelperProblem::NotGranted:
        // The privilege a process may gain is fixed when it starts: a Refresh cannot help.
        return u"Close the scanner and start it again where it may gain the capability."_s;
    }
    return QString();
}

} // namespace

QString PortInUseText(int port, const QString &holder)
{
    const QString named = holder.isEmpty() ? QString() : u" (%1)"_s.arg(holder);
    return u"Port %1 is in use by another program%2, and only one program at a time can hold "
           "it. Often it is another scanner window: a second one opens exactly over the first, "
           "so look beneath this one. Close the other program (sudo ss -ulpn 'sport = :%1' "
           "shows which), then press Refresh."_s.arg(QString::number(port), named);
}

QString HelperAdviceText(const QString &helperPath, HelperProblem problem)
{
    return u"Port %4 lies below 1024, and on Linux only a privileged program may bind such a "
           "port. The scanner itself holds no privilege: its helper\n    %1\nbinds the port for "
           "it, and alone holds the capability to do so.\n\n%2 Check the helper with\n"
           "    getcap %1\nwhich should print cap_net_bind_service=ep. %3\n\nOr let every "
           "program bind ports from %4 up, which changes the whole machine, for every user:\n"
           "    sudo sysctl net.ipv4.ip_unprivileged_port_start=%4\nthen press Refresh."_s.arg(
               helperPath, helperCause(problem), helperRemedy(problem, helperPath),
               QString::number(Discovery::ScannerPort));
}

QString HelperFailureText(const QString &helperPath, const QString &what)
{
    return u"The helper %1, which binds port %3 for the scanner, failed: %2. Press Refresh to "
           "try again."_s.arg(helperPath, what, QString::number(Discovery::ScannerPort));
}

QString DescriptorLimitText(int sockets, long long openFileLimit)
{
    const QString limit = openFileLimit < 0
        ? QString()
        : u", of which it may have at most %1 open (ulimit -n)"_s.arg(openFileLimit);
    return u"Port %1 could not be held: the scanner has run out of file descriptors%3, and "
           "could not take the %2 sockets that hold the port. Start it where the limit is "
           "higher (ulimit -n 1024 in the shell that starts it)."_s.arg(
               QString::number(Discovery::ScannerPort), QString::number(sockets), limit);
}
