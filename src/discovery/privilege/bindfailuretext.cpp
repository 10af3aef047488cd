/*
 * Builds the texts a user reads when the port could not be bound, each one a cause followed by
 * what to do about it. BindPort chooses PortInUseText for EADDRINUSE and DescriptorLimitText for
 * EMFILE, while HelperAdviceText joins the sentences that helperCause and helperRemedy give for
 * one HelperProblem, so the two switches have to agree case by case. Nothing is kept between
 * calls: what differs from program to program comes in through ProgramWords.
 */
#include "discovery/privilege/bindfailuretext.h"

#include "discovery/common/ports.h"

using namespace Qt::StringLiterals;

namespace {

// Gives whole sentences, since HelperAdviceText sets the check or the remedy right after them.
QString helperCause(HelperProblem problem, const ProgramWords &words)
{
    // There is no default label, so a compiler that checks switches can report a HelperProblem
    // added without a text here.
    switch (problem) {
    case HelperProblem::Missing:
        return u"The helper is missing: it comes with the package vantrel-scan, and with every "
               "build from source."_s;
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
        return u"%1 was started with no_new_privs (by a sandbox or a service manager), so "
               "nothing it starts may gain a privilege, the helper's capability included."_s.arg(
                   words.program);
    case HelperProblem::NotInBoundingSet:
        return u"This session may never hold the capability cap_net_bind_service (it lies outside "
               "the session's bounding set, as in some containers)."_s;
    case HelperProblem::NotGranted:
        return u"The helper has the capability, but this system does not grant it (a container "
               "may not)."_s;
    }
    // Reached only with a value outside the enum; the advice then simply has no cause in it.
    return QString();
}

// What mends the cause, up to the step that brings the scan back.
QString helperRemedy(HelperProblem problem, const QString &path, const ProgramWords &words)
{
    switch (problem) {
    case HelperProblem::Missing:
        return u"Install it again, as root\n    sudo apt install --reinstall vantrel-scan\nor, "
               "for a build from source, build it again (make build) and give it the "
               "capability; then %1."_s.arg(words.retry);
    case HelperProblem::NotExecutable:
    case HelperProblem::NoCapability:
        return u"To give it the capability, run as root\n    sudo setcap "
               "cap_net_bind_service=ep %1\nthen %2."_s.arg(path, words.retry);
    // Group membership is taken on at login, so a retry in the same session would still be
    // refused; hence the new login and words.start in place of words.retry.
    case HelperProblem::OwnerAndGroupOnly:
        return u"Ask to be made a member of its group (ls -l %1 names it), then log in again "
               "and %2."_s.arg(path, words.start);
    case HelperProblem::NoSuid:
        return u"Keep the helper on another file system, or mount this one without nosuid, "
               "then %1."_s.arg(words.retry);
    case HelperProblem::NoNewPrivileges:
    case HelperProblem::NotInBoundingSet:
    case HelperProblem::NotGranted:
        // The privilege a process may gain is fixed when it starts: a retry cannot help.
        return words.restart;
    }
    return QString();
}

} // namespace

QString PortInUseText(int port, const QString &holder, const ProgramWords &words)
{
    // Brings its own leading space and brackets, so that the sentence closes up to "another
    // program, and" when the holder is unknown.
    const QString named = holder.isEmpty() ? QString() : u" (%1)"_s.arg(holder);
    // The port goes in as a string because this form of arg() takes only strings. It fills all
    // places in one pass, so a "%1" within the holder's name stays as it is, and both places
    // marked %1 get the port.
    return u"Port %1 is in use by another program%2, and only one program at a time can hold "
           "it. %3 Close the other program (sudo ss -ulpn 'sport = :%1' shows which), then "
           "%4."_s.arg(QString::number(port), named, words.usualHolder, words.retry);
}

QString HelperAdviceText(const QString &helperPath, HelperProblem problem,
                         const ProgramWords &words)
{
    // A file that is not there has no capability to check.
    const QString check = problem == HelperProblem::Missing
        ? QString()
        : u" Check the helper with\n    getcap %1\nwhich should print "
          "cap_net_bind_service=ep."_s.arg(helperPath);
    // The numbers follow the order of the arguments, not of the text: %2 is the cause, %6 the
    // check, which may be empty, and %3 the remedy. The last way out ends with words.retry even
    // where the remedy asks for a restart: once the sysctl is set, BindPort's direct bind no
    // longer needs the privilege, and the helper is not called.
    return u"Port %4 lies below 1024, and on Linux only a privileged program may bind such a "
           "port. %5 itself holds no privilege: its helper\n    %1\nbinds the port for "
           "it, and alone holds the capability to do so, cap_net_bind_service.\n\n%2%6 %3\n\n"
           "Or let every program bind ports from %4 up, which changes the whole machine, for "
           "every user:\n    sudo sysctl net.ipv4.ip_unprivileged_port_start=%4\nthen %7."_s.arg(
               helperPath, helperCause(problem, words), helperRemedy(problem, helperPath, words),
               QString::number(Discovery::ScannerPort), words.program, check, words.retry);
}

QString HelperFailureText(const QString &helperPath, const QString &what, const ProgramWords &words)
{
    // `what` stands in mid-sentence and the full stop is added here, so it should come without
    // one.
    return u"The helper %1, which binds port %3, failed: %2. To try again, %4."_s.arg(
        helperPath, what, QString::number(Discovery::ScannerPort), words.retry);
}

QString DescriptorLimitText(int sockets, long long openFileLimit, const ProgramWords &words)
{
    // With a limit of 256 the text reads "file descriptors, of which it may have at most 256 open
    // (ulimit -n), and could not"; with -1 the clause drops out whole.
    const QString limit = openFileLimit < 0
        ? QString()
        : u", of which it may have at most %1 open (ulimit -n)"_s.arg(openFileLimit);
    // The program's name is put in lower case because it stands in mid-sentence here. The advice
    // is a new start, not a retry, as a program takes its limit from the shell that starts it.
    return u"Port %1 could not be held: %4 has run out of file descriptors%3, and could not "
           "take the %2 sockets that hold the port. Start it where the limit is higher "
           "(ulimit -n 1024 in the shell that starts it)."_s.arg(
               QString::number(Discovery::ScannerPort), QString::number(sockets), limit,
               words.program.toLower());
}
