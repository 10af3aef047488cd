#include "scanrun.h"
#include "support/privatenetwork.h"
#include "support/simulator.h"
#include "support/trycompare.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <iconv.h>

using namespace Qt::StringLiterals;

namespace {

// "阀门" in each encoding: where the two differ, a terminal in GB18030 shows UTF-8 as garbage.
const QByteArray ValveGb18030 = "\xb7\xa7\xc3\xc5";
const QByteArray ValveUtf8 = "\xe9\x98\x80\xe9\x97\xa8";

// Whether every byte of the text reads as GB18030, none of them refused.
bool readsAsGb18030(QByteArray text)
{
    const iconv_t converter = ::iconv_open("UTF-8", "GB18030");
    if (converter == iconv_t(-1))
        return false;
    QByteArray out(text.size() * 4 + 16, Qt::Uninitialized);
    char *in = text.data();
    size_t inLeft = size_t(text.size());
    char *outPointer = out.data();
    size_t outLeft = size_t(out.size());
    const bool read
        = ::iconv(converter, &in, &inLeft, &outPointer, &outLeft) != size_t(-1) && inLeft == 0;
    ::iconv_close(converter);
    return read;
}

// Where a test failed: the bytes, for they tell the encodings apart.
QByteArray bytesShown(const QByteArray &bytes)
{
    return bytes.toHex(' ') + "\n" + bytes;
}

} // namespace

// Everything vantrel-scan prints for people in the locale's encoding, under a locale whose
// encoding is not UTF-8: zh_CN.GB18030, made for this test alone.
class LocaleTextTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void watchOnTerminal();
    void usageError();

private:
    QTemporaryDir m_locales;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

void LocaleTextTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
    const bool sources = QFile::exists(u"/usr/share/i18n/locales/zh_CN"_s)
        && (QFile::exists(u"/usr/share/i18n/charmaps/GB18030.gz"_s)
            || QFile::exists(u"/usr/share/i18n/charmaps/GB18030"_s));
    if (QStandardPaths::findExecutable(u"localedef"_s).isEmpty() || !sources) {
        if (qEnvironmentVariable("CI") == u"true"_s)
            QFAIL("localedef, or the sources of zh_CN and GB18030 in /usr/share/i18n, missing");
        QSKIP("localedef, or the sources of zh_CN and GB18030 in /usr/share/i18n, missing: "
              "install the locales package to make zh_CN.GB18030");
    }
    QVERIFY(m_locales.isValid());
    const QString made = madeLocale(m_locales.path(), u"zh_CN"_s, u"GB18030"_s);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    m_environment.insert(u"LOCPATH"_s, m_locales.path());
    m_environment.insert(u"LC_ALL"_s, u"zh_CN.GB18030"_s);
}

void LocaleTextTest::watchOnTerminal()
{
    // On a terminal (a pseudo-terminal of script(1), which takes standard output and error
    // alike) the watch's readable events and its warnings come in GB18030, as the scan's own
    // warnings do: a device's Chinese description, and a MAC address of Chinese text that two
    // hosts answer with, which the watch names in a warning.
    Simulator simulator;
    QVERIFY(simulator.start({u"--device"_s, u"10.88.0.2,02:00:00:00:00:0A,1.0,1,阀门"_s,
                             u"--device"_s, u"10.88.0.3,阀门:0B,1.0,2,Pump"_s, u"--device"_s,
                             u"10.88.0.4,阀门:0B,1.0,3,Pump"_s}));
    QProcess terminal;
    terminal.setProcessEnvironment(m_environment);
    terminal.start(u"script"_s,
                   {u"--quiet"_s, u"--command"_s,
                    u"exec %1/vantrel-scan --watch=2s --time=1.5"_s.arg(
                        qEnvironmentVariable("VANTREL_TOOLS_DIR")),
                    u"/dev/null"_s});
    QByteArray screen;
    // The first scan's warning and both of its events, whatever their encoding: its report is
    // on the screen.
    const auto reported = [&] {
        screen += terminal.readAllStandardOutput();
        return screen.contains(" answered twice in one scan") && screen.count("  appeared  ") >= 2;
    };
    TRY_COMPARE_TELLING(reported(), true, 60000, QString::fromLatin1(bytesShown(screen)));
    QVERIFY(endedUnderScript(terminal));
    screen += terminal.readAllStandardOutput();

    QVERIFY2(screen.contains("  appeared  10.88.0.2        02:00:00:00:00:0A  1.0  " + ValveGb18030
                             + "\r\n"),
             bytesShown(screen).constData());
    QVERIFY2(screen.contains("  appeared  10.88.0.3        " + ValveGb18030 + ":0B  1.0  Pump\r\n"),
             bytesShown(screen).constData());
    QVERIFY2(screen.contains("vantrel-scan: " + ValveGb18030
                             + ":0B answered twice in one scan (from 10.88.0.3 and from "
                               "10.88.0.4): the first answer stands for the device.\r\n"),
             bytesShown(screen).constData());
    QVERIFY2(!screen.contains(ValveUtf8), bytesShown(screen).constData());
    QVERIFY2(readsAsGb18030(screen), bytesShown(screen).constData());
}

void LocaleTextTest::usageError()
{
    // The usage error repeats what was typed: in GB18030 too.
    ScanRun run;
    run.process().setProcessEnvironment(m_environment);
    run.start({u"阀门"_s});
    QVERIFY(run.finish());
    QVERIFY2(run.exitedWith(2), bytesShown(run.errors()).constData());
    QCOMPARE(run.errors(),
             "vantrel-scan: unexpected argument '" + ValveGb18030
                 + "'\nTry 'vantrel-scan --help' for more information.\n");
    QCOMPARE(run.output(), QByteArray());
}

QTEST_GUILESS_MAIN(LocaleTextTest)
#include "tst_localetext.moc"
