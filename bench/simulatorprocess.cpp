/*
 * Runs the device simulator as a child process and turns its printed text into figures. Starting
 * blocks until the output says it is listening, and finishing waits for its end, then parses the
 * counts. Both steps append to one buffer, so a count printed along with the start-up text is
 * still found.
 */
#include "simulatorprocess.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

SimulatorProcess::SimulatorProcess(QObject *parent)
    : QObject(parent)
{
    // The simulator's error text goes straight to this program's own stderr, so only standard
    // output is searched and parsed.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::finished, this, &SimulatorProcess::ended);
}

SimulatorProcess::~SimulatorProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString SimulatorProcess::program()
{
    QString folder = qEnvironmentVariable("VANTREL_TOOLS_DIR");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + u"/../bin"_s;
    return QDir::cleanPath(folder + u"/vantrel-device-sim"_s);
}

QString SimulatorProcess::start(const QStringList &arguments)
{
    m_process.start(program(), arguments);
    if (!m_process.waitForStarted(10000))
        return u"cannot start %1: %2"_s.arg(program(), m_process.errorString());
    // Building a large burst takes a moment before the port is bound.
    while (!m_output.contains("listening on")) {
        // The 60 s bound each wait for more output, not the whole start; the wait also fails when
        // the process ends first.
        if (!m_process.waitForReadyRead(60000))
            return u"the simulator did not start listening (%1)"_s.arg(
                QString::fromLocal8Bit(m_output).trimmed());
        m_output += m_process.readAllStandardOutput();
    }
    return {};
}

SimulatorProcess::Figures SimulatorProcess::finish(int timeoutMs)
{
    Figures figures;
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs)) {
        m_process.terminate();
        m_process.waitForFinished(3000);
        figures.error = u"the simulator did not end by itself"_s;
    }
    m_output += m_process.readAllStandardOutput();
    // A later "answered" line replaces the earlier one, while "retried" lines add up: "retried 2"
    // and "retried 3" give 5.
    for (const QByteArray &line : m_output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (line.startsWith("answered ") && words.size() >= 2)
            figures.answered = words[1].toLongLong();
        else if (line.startsWith("retried ") && words.size() >= 2)
            figures.retries += words[1].toLongLong();
    }
    // A time-out keeps its own message, since the terminated process would otherwise be reported
    // by its exit code.
    if (figures.error.isEmpty()
        && (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0))
        figures.error = u"the simulator failed (exit code %1)"_s.arg(m_process.exitCode());
    return figures;
}
