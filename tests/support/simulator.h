#pragma once

#include <QProcess>
#include <QStringList>

// The device simulator (vantrel-device-sim), answering on the devices' side of the private
// network until it has done what it was told or the test ends.
class Simulator
{
public:
    ~Simulator()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
    }

    // Starts it and waits until it listens; false when it could not.
    bool start(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(qEnvironmentVariable("VANTREL_TOOLS_DIR")
                            + QStringLiteral("/vantrel-device-sim"),
                        arguments);
        return m_process.waitForReadyRead(10000) && m_process.readLine().startsWith("listening on");
    }

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};
