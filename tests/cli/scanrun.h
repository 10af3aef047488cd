#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>

#include <sys/types.h>

// vantrel-scan of this build, run as a program: its standard output and error apart, and how
// it ended.
class ScanRun
{
public:
    ScanRun() = default;
    explicit ScanRun(const QStringList &arguments, const QStringList &wrapper = {})
    {
        start(arguments, wrapper);
    }
    ~ScanRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // `wrapper`, where given, runs the command: its arguments, then the command's path and
    // `arguments`.
    void start(const QStringList &arguments, const QStringList &wrapper = {})
    {
        const QString command
            = qEnvironmentVariable("VANTREL_TOOLS_DIR") + QStringLiteral("/vantrel-scan");
        if (wrapper.isEmpty())
            m_process.start(command, arguments);
        else
            m_process.start(wrapper.first(), wrapper.mid(1) + QStringList {command} + arguments);
    }

    // Waits until it has ended, up to a bound far beyond what any run here takes; past it the
    // command is killed, and report() tells what it had done by then.
    bool finish(int boundMs = 60000)
    {
        const bool ended = m_process.waitForFinished(boundMs);
        if (!ended && m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
            m_unfinishedAfterMs = boundMs;
        }
        takeOutput();
        return ended;
    }

    // What a run that did not end in time had printed: the test's message when finish fails.
    const char *report()
    {
        takeOutput();
        const qsizetype lastLine = m_output.lastIndexOf('\n', m_output.size() - 2);
        m_report = QStringLiteral("vantrel-scan did not end within %1 s and was killed. It had "
                                  "printed %2 lines; the last: %3; on standard error: %4")
                       .arg(m_unfinishedAfterMs / 1000)
                       .arg(m_output.count('\n'))
                       .arg(QString::fromUtf8(m_output.mid(lastLine + 1).trimmed()))
                       .arg(QString::fromUtf8(m_errors.right(2000)))
                       .toUtf8();
        return m_report.constData();
    }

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
    QByteArray m_report;
    int m_unfinishedAfterMs = 0;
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

// Makes the locale `source` in the character set `charmap` with localedef, into
// `folder`/`source`.`charmap` for LOCPATH; what went wrong, or nothing.
inline QString madeLocale(const QString &folder, const QString &source, const QString &charmap)
{
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), source, QStringLiteral("-f"), charmap,
                     QDir(folder).filePath(source + u'.' + charmap)});
    if (!localedef.waitForFinished(240000) || localedef.exitCode() != 0)
        return QStringLiteral("localedef: ")
            + QString::fromLocal8Bit(localedef.readAllStandardError());
    return {};
}

// Ends the program that script(1) runs in `terminal` with SIGTERM, as a user's Ctrl+C would,
// and waits for script to end with it.
inline bool endedUnderScript(QProcess &terminal)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(terminal.processId()));
    if (!children.open(QIODevice::ReadOnly))
        return false;
    const pid_t program = pid_t(children.readAll().trimmed().toLongLong());
    return program > 0 && ::kill(program, SIGTERM) == 0 && terminal.waitForFinished(30000);
}
