#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The device simulator (vantrel-device-sim) as a child process: started, waited for until it
// listens, and read for what it sent once it has ended.
class SimulatorProcess
{
public:
    struct Figures
    {
        qint64 answered = -1; // -1: it never said
        qint64 retries = 0;
        qint64 lastSentNs = 0; // when its last datagram left, on the monotonic clock
        QString error;
    };

    SimulatorProcess();
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    // An empty result once it listens, else why not. The simulator is VANTREL_TOOLS_DIR's,
    // else the one in the build's bin folder.
    QString start(const QStringList &arguments);
    bool hasEnded() const { return m_process.state() == QProcess::NotRunning; }
    // Waits for it to end (terminating it after timeoutMs) and reads its output.
    Figures finish(int timeoutMs);
    // Ends it at once, flood or not.
    void stop();

private:
    QProcess m_process;
    QByteArray m_output;
};
