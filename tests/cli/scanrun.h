#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTest>

// vantrel-scan of this build, run as a program: its standard output and error apart, and how
// it ended.
class ScanRun
{
public:
    ScanRun() = default;
    explicit ScanRun(const QStringList &arguments) { start(arguments); }
    ~ScanRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void start(const QStringList &arguments)
    {
        m_process.start(qEnvironmentVariable("VANTREL_TOOLS_DIR") + QStringLiteral("/vantrel-scan"),
                        arguments);
    }

    // Waits until it has ended, up to a bound far beyond what any run here takes.
    bool finish(int boundMs = 120000) { return m_process.waitForFinished(boundMs) && takeOutput(); }

    // Whether it ended by itself with this exit status.
    bool exitedWith(int status) const
    {
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == status;
    }

    QByteArray output()
    {
        takeOutput();
        return m_output;
    }
    QByteArray errors()
    {
        takeOutput();
        return m_errors;
    }
    QProcess &process() { return m_process; }

private:
    bool takeOutput()
    {
        m_output += m_process.readAllStandardOutput();
        m_errors += m_process.readAllStandardError();
        return true;
    }

    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

// What a Python parser reads in a text: `script` reads standard input and prints JSON.
inline QByteArray pythonReads(const QByteArray &input, const QString &script)
{
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script});
    if (!python.waitForStarted(30000))
        return {};
    python.write(input);
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << "python3:" << python.readAllStandardError();
        return {};
    }
    return python.readAllStandardOutput();
}
