/*
 * Starts the trial program as a child process, waits up to 15 minutes and parses the last line it
 * printed; failures come back as an "error" entry.
 */
#include "trialrunner.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>

using namespace Qt::StringLiterals;

QJsonObject TrialRunner::run(const QStringList &arguments)
{
    QProcess trial;
    trial.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString program
        = QCoreApplication::applicationDirPath() + u"/vantrel-bench-receive-trial"_s;
    trial.start(program, arguments);
    // The largest answers take a while: 2 GiB go through the scanner.
    if (!trial.waitForFinished(900000)) {
        // The second wait lets the killed process end before its QProcess is destroyed.
        trial.kill();
        trial.waitForFinished();
        return {{u"error"_s, u"the trial %1 did not end"_s.arg(arguments.join(u' '))}};
    }
    // Empty output still splits into one empty entry, so last() is valid and the parse fails into
    // the error below.
    const QList<QByteArray> lines = trial.readAllStandardOutput().trimmed().split('\n');
    const QJsonDocument result = QJsonDocument::fromJson(lines.last());
    if (!result.isObject())
        return {{u"error"_s, u"the trial %1 printed no result"_s.arg(arguments.join(u' '))}};
    return result.object();
}

QString TrialRunner::checkPrivateNetwork()
{
    if (qEnvironmentVariable("VANTREL_PRIVATE_NETWORK") == u"1"_s)
        return {};
    return u"not inside the private network: run through tools/private-network (bench/run does)"_s;
}
