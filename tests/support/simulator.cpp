#include "support/simulator.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

Simulator::Simulator()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // However its parent ends, no burst or flood outlives it into the next test or trial.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

Simulator::~Simulator()
{
    stop();
}

Outcome Simulator::start(const QStringList &arguments)
{
    QString folder = qEnvironmentVariable("VANTREL_TOOLS_DIR");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + u"/../bin"_s;
    const QString program = QDir::cleanPath(folder + u"/vantrel-device-sim"_s);
    // In a private network of segments, the devices answer from the first one, through its
    // link, as devices on a network do.
    if (const QString segment = qEnvironmentVariable("VANTREL_SEGMENT_1_NETNS"); !segment.isEmpty())
        m_process.start(u"nsenter"_s,
                        QStringList {u"--net="_s + segment, u"--"_s, program} + arguments);
    else
        m_process.start(program, arguments);
    if (!m_process.waitForStarted(10000))
        return Outcome::failure(u"cannot start %1: %2"_s.arg(program, m_process.errorString()));
    // Building a large burst takes a moment before the port is bound.
    while (!m_output.contains("listening on")) {
        if (!m_process.waitForReadyRead(60000))
            return Outcome::failure(u"the simulator did not start listening (%1)"_s.arg(
                QString::fromLocal8Bit(m_output).trimmed()));
        m_output += m_process.readAllStandardOutput();
    }
    return Outcome::success();
}

Simulator::Figures Simulator::finish(int timeoutMs)
{
    Figures figures;
    if (!hasEnded() && !m_process.waitForFinished(timeoutMs)) {
        stop();
        figures.error = u"the simulator did not end by itself"_s;
    }
    m_output += m_process.readAllStandardOutput();
    for (const QByteArray &line : m_output.split('\n')) {
        const QByteArray value = line.split(' ').value(line.startsWith("last sent at ") ? 3 : 1);
        if (line.startsWith("answered "))
            figures.answered = value.toLongLong();
        else if (line.startsWith("retried "))
            figures.retries += value.toLongLong();
        else if (line.startsWith("last sent at "))
            figures.lastSentNs = value.toLongLong();
    }
    if (figures.error.isEmpty()
        && (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0))
        figures.error = u"the simulator failed (exit code %1)"_s.arg(m_process.exitCode());
    return figures;
}

void Simulator::stop()
{
    if (hasEnded())
        return;
    m_process.kill();
    m_process.waitForFinished(3000);
}
