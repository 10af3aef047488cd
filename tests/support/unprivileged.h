#pragma once

// Test helpers for what an ordinary user, without privilege, gets from the scanner: runs of a test
// program as the user nobody, a scratch installation to run a copy of it from, with or without
// the bind helper and its capability, and steps at which such a run waits for its starter.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <iostream>
#include <string>

#include <sys/statvfs.h>
#include <unistd.h>

namespace Unprivileged {

inline constexpr uint Nobody = 65534;

// The bind helper of this build.
inline const QString BuildHelper = QStringLiteral(VANTREL_BUILD_HELPER);

// Whether this process runs as the ordinary user, started by the root side of the test.
inline bool isOrdinaryUser()
{
    return ::geteuid() != 0;
}

// Whether the user id exists in this process's user namespace.
inline bool mapsUser(uint uid)
{
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (!map.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : map.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3 && fields[0].toUInt() <= uid
            && uid < fields[0].toUInt() + fields[2].toUInt())
            return true;
    }
    return false;
}

// Why this machine cannot run a test as nobody, or nothing.
inline QString unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("running as another user needs root");
    if (!mapsUser(Nobody))
        return QStringLiteral("this user namespace maps no ordinary user to run the test as");
    // The scratch installations lie in the temporary folder: programs there must run, with
    // their file capabilities.
    struct statvfs temporary = {};
    if (::statvfs(QFile::encodeName(QDir::tempPath()).constData(), &temporary) == 0
        && (temporary.f_flag & (ST_NOEXEC | ST_NOSUID)) != 0)
        return QStringLiteral("%1 is mounted noexec or nosuid").arg(QDir::tempPath());
    return QString();
}

// The capability sets of this process that must be empty, from /proc/self/status, as
// "CapPrm:\t0000000000000000" lines.
inline QStringList capabilitySets(const QString &status = QStringLiteral("/proc/self/status"))
{
    QFile file(status);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList sets;
    for (const QByteArray &line : file.readAll().split('\n')) {
        for (const char *name : {"CapInh:", "CapPrm:", "CapEff:", "CapAmb:"}) {
            if (line.startsWith(name))
                sets.append(QString::fromLatin1(line));
        }
    }
    return sets;
}

inline QStringList noCapabilities()
{
    return {
        QStringLiteral("CapInh:\t0000000000000000"), QStringLiteral("CapPrm:\t0000000000000000"),
        QStringLiteral("CapEff:\t0000000000000000"), QStringLiteral("CapAmb:\t0000000000000000")};
}

// A scratch installation, open to everyone: bin/ with a copy of this test program, and
// libexec/vantrel-scanner/, where that copy looks for the bind helper.
class ScratchInstall
{
public:
    ScratchInstall()
    {
        const QDir root(m_root.path());
        m_program = root.filePath(QStringLiteral("bin/")
                                  + QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        m_helper = root.filePath(QStringLiteral("libexec/vantrel-scanner/vantrel-bind-1010"));
        m_valid = m_root.isValid() && root.mkpath(QStringLiteral("bin"))
            && root.mkpath(QStringLiteral("libexec/vantrel-scanner"))
            && QFile::copy(QCoreApplication::applicationFilePath(), m_program);
        for (const QString &folder : {root.path(), root.filePath(QStringLiteral("bin")),
                                      root.filePath(QStringLiteral("libexec")),
                                      root.filePath(QStringLiteral("libexec/vantrel-scanner"))})
            QFile::setPermissions(folder, openFolder);
    }

    bool isValid() const { return m_valid; }
    QString path() const { return m_root.path(); }
    QString program() const { return m_program; }
    QString helperPath() const { return m_helper; }

    // Puts the build's helper in place, with the capability where asked, as the package's
    // postinst gives it; the reason where that fails.
    QString installHelper(bool withCapability) const
    {
        QFile::remove(m_helper);
        if (!QFile::copy(BuildHelper, m_helper))
            return QStringLiteral("%1 cannot be copied to %2").arg(BuildHelper, m_helper);
        if (withCapability)
            return giveCapability();
        return QString();
    }

    QString giveCapability() const
    {
        QString setcap = QStandardPaths::findExecutable(QStringLiteral("setcap"));
        if (setcap.isEmpty())
            setcap = QStandardPaths::findExecutable(
                QStringLiteral("setcap"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (QProcess::execute(setcap, {QStringLiteral("cap_net_bind_service=ep"), m_helper}) != 0)
            return QStringLiteral("setcap fails on %1: its file system keeps no file "
                                  "capabilities")
                .arg(m_helper);
        return QString();
    }

    // Puts a stand-in script in the helper's place.
    bool installScript(const QByteArray &script) const
    {
        QFile::remove(m_helper);
        QFile file(m_helper);
        return file.open(QIODevice::WriteOnly) && file.write(script) == script.size()
            && file.setPermissions(openFolder);
    }

private:
    static constexpr QFileDevice::Permissions openFolder = QFileDevice::ReadOwner
        | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

    QTemporaryDir m_root;
    QString m_program;
    QString m_helper;
    bool m_valid = false;
};

// Starts `program` as nobody, with no privilege left to gain but what a file capability grants,
// to run one test function (FUNCTION or FUNCTION:TAG). `wrapper` comes before setpriv, and
// `options` go to setpriv. Its test output is passed on; see nextStep.
inline void startAsNobody(QProcess &child, const QString &program, const QString &function,
                          const QStringList &options = {}, const QStringList &wrapper = {})
{
    QStringList command = wrapper;
    command << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(Nobody)
            << QStringLiteral("--regid=%1").arg(Nobody) << QStringLiteral("--clear-groups")
            << QStringLiteral("--inh-caps=-all") << options << QStringLiteral("--") << program
            << function;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(command.takeFirst(), command);
}

// The name of the next step the child has reached, passing on its other output; empty once it
// has ended.
inline QString nextStep(QProcess &child)
{
    while (true) {
        while (!child.canReadLine()) {
            if (!child.waitForReadyRead(60000)) {
                std::fputs(child.readAll().constData(), stdout);
                return QString();
            }
        }
        const QByteArray line = child.readLine();
        if (line.startsWith("@step "))
            return QString::fromUtf8(line.mid(6).trimmed());
        std::fputs(line.constData(), stdout);
    }
}

// Runs `child` to its end, passing on its output; whether it passed.
inline bool passes(QProcess &child)
{
    while (!nextStep(child).isEmpty()) { }
    child.waitForFinished(60000);
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// The helper's path that the root side of a test gave its run as nobody.
inline QString expectedHelper()
{
    return qEnvironmentVariable("VANTREL_TEST_HELPER");
}

// Starts the current test function and row again as nobody, from the copy of this program in
// `install`, and tells it the helper's path there (expectedHelper). `variables` are added to its
// environment; `options` and `wrapper` as above.
inline void startAsNobody(QProcess &child, const ScratchInstall &install,
                          const QStringList &options = {}, const QStringList &wrapper = {},
                          const QProcessEnvironment &variables = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTREL_TEST_HELPER"), install.helperPath());
    environment.insert(variables);
    child.setProcessEnvironment(environment);
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += u':' + QString::fromLatin1(QTest::currentDataTag());
    startAsNobody(child, install.program(), function, options, wrapper);
}

// The same, run to its end; whether it passed.
inline bool passesAsNobody(const ScratchInstall &install, const QStringList &options = {},
                           const QStringList &wrapper = {},
                           const QProcessEnvironment &variables = {})
{
    QProcess child;
    startAsNobody(child, install, options, wrapper, variables);
    return passes(child);
}

// In the child: tells the starter it has reached `step`, and waits until it may go on.
inline void reachStep(const char *step)
{
    std::printf("@step %s\n", step);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

} // namespace Unprivileged

// Skips the test where `why` holds a reason, that is where the machine cannot run it; in CI
// that is a failure.
#define SKIP_UNLESS_EMPTY(why)                                                                     \
    do {                                                                                           \
        if (const QString reason = (why); !reason.isEmpty()) {                                     \
            if (qEnvironmentVariable("CI") == QLatin1StringView("true"))                           \
                QFAIL(qPrintable(reason));                                                         \
            QSKIP(qPrintable(reason));                                                             \
        }                                                                                          \
    } while (false)

// Skips a test that runs a program as nobody where the machine cannot.
#define REQUIRE_ORDINARY_USER_RUNS() SKIP_UNLESS_EMPTY(Unprivileged::unavailable())

// On the root side, runs the rest of the test function as nobody, from a scratch installation
// whose helper has its capability, and ends there; as nobody, goes on.
#define CONTINUE_AS_NOBODY_WITH_HELPER()                                                           \
    do {                                                                                           \
        if (!Unprivileged::isOrdinaryUser()) {                                                     \
            REQUIRE_ORDINARY_USER_RUNS();                                                          \
            const Unprivileged::ScratchInstall install;                                            \
            QVERIFY(install.isValid());                                                            \
            SKIP_UNLESS_EMPTY(install.installHelper(true));                                        \
            QVERIFY(Unprivileged::passesAsNobody(install));                                        \
            return;                                                                                \
        }                                                                                          \
    } while (false)
