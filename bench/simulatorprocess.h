#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// The device simulator (vantrel-device-sim) as a child process: started, waited for until it
// listens, and read for what it sent once it has ended.
class SimulatorProcess : public QObject
{
    Q_OBJECT

public:
    struct Figures
    {
        qint64 answered = -1; // -1: it never said
        qint64 retries = 0;
        QString error;
    };

    explicit SimulatorProcess(QObject *parent = nullptr);
    ~SimulatorProcess() override;

    // The simulator's path: VANTREL_TOOLS_DIR, else the build's bin folder beside this one.
    static QString program();

    // An empty result once it listens, else why not.
    QString start(const QStringList &arguments);
    bool hasEnded() const { return m_process.state() == QProcess::NotRunning; }
    // Waits for it to end (terminating it after timeoutMs) and reads its output.
    Figures finish(int timeoutMs);

signals:
    void ended();

private:
    QProcess m_process;
    QByteArray m_output;
};
