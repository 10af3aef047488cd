#pragma once

#include "discovery/common/outcome.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The device simulator (vantrel-device-sim) as a child process, for tests and benchmarks:
// started and waited for until it listens, then read for what it sent once it has ended. It
// answers on the devices' side of the private network: in a network of segments, from the
// first segment, through its link. It never outlives the process that started it.
class Simulator
{
public:
    // What the simulator said it sent, once it has ended.
    struct Figures
    {
        qint64 answered = -1; // -1: it never said
        qint64 retries = 0;
        qint64 lastSentNs = 0; // when its last datagram left, on the monotonic clock
        QString error;
    };

    Simulator();
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Starts it and waits until it listens; the failure says why it does not. The simulator is
    // VANTREL_TOOLS_DIR's, else the one in the build's bin folder.
    Outcome start(const QStringList &arguments);
    bool hasEnded() const { return m_process.state() == QProcess::NotRunning; }
    // Waits for it to end (stopping it after timeoutMs) and reads its output.
    Figures finish(int timeoutMs);
    // Ends it at once, flood or not.
    void stop();

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};
