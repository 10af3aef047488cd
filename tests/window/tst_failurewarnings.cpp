#include "discovery/common/ports.h"
#include "discovery/endpoint/udpendpoint.h"
#include "support/scannerfixture.h"
#include "support/unprivileged.h"
#include "window/picturebutton.h"
#include "window/udpserve.h"

#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

bool ip(const QStringList &arguments)
{
    return QProcess::execute(u"ip"_s, arguments) == 0;
}

// The warning the window shows, once it is on screen.
QMessageBox *shownWarning(const Scanner &s)
{
    QMessageBox *dialog = s.window->failureDialog();
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

} // namespace

class FailureWarningsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void causesInWords_data();
    void causesInWords();
    void refreshAfterHelperRemedy();
};

void FailureWarningsTest::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
}

void FailureWarningsTest::causesInWords_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QStringList>("words");

    QTest::newRow("port held") << u"port held"_s << u"The scanner cannot listen for answers."_s
                               << QStringList {u"Port 1010 is in use by another program"_s,
                                               u"another scanner window"_s,
                                               u"then press Refresh."_s};
    QTest::newRow("no network") << u"no network"_s << u"The scanner cannot send its request."_s
                                << QStringList {u"no network is connected"_s,
                                                u"then press Refresh."_s};
}

void FailureWarningsTest::causesInWords()
{
    QFETCH(QString, cause);
    QFETCH(QString, what);
    QFETCH(QStringList, words);

    // The cause is there from the load step on.
    QUdpSocket holder;
    // Both ends of the link down: no adapter can carry the request.
    const auto linksUp = [] {
        return ip({u"link"_s, u"set"_s, u"scan0"_s, u"up"_s})
            && ip({u"link"_s, u"set"_s, u"dev0"_s, u"up"_s})
            && ip({u"route"_s, u"replace"_s, u"default"_s, u"dev"_s, u"scan0"_s});
    };
    bool linksDown = false;
    const auto restoreLinks = qScopeGuard([&] {
        if (linksDown)
            linksUp();
    });
    if (cause == u"port held"_s) {
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, Discovery::ScannerPort,
                            QAbstractSocket::DontShareAddress));
    } else {
        linksDown = true;
        QVERIFY(ip({u"link"_s, u"set"_s, u"scan0"_s, u"down"_s})
                && ip({u"link"_s, u"set"_s, u"dev0"_s, u"down"_s}));
    }
    Scanner s;
    s.open();
    QTRY_VERIFY(shownWarning(s));
    QMessageBox *dialog = shownWarning(s);
    // A dialog of the window, above it: shown once the window is on screen.
    QCOMPARE(dialog->parentWidget(), s.window.get());
    QCOMPARE(dialog->windowHandle()->transientParent(), s.window->windowHandle());
    QVERIFY(s.window->windowHandle()->isExposed());
    // Its title says what it is about; the window's own title would be cut to fit.
    QCOMPARE(dialog->windowTitle(), u"Network scan"_s);
    QCOMPARE(dialog->text(), what);
    for (const QString &word : words)
        QVERIFY2(dialog->informativeText().contains(word), qPrintable(dialog->informativeText()));

    // The cause goes; the next Refresh scans, and the warning closes itself.
    if (cause == u"port held"_s) {
        holder.close();
    } else {
        QVERIFY(linksUp());
        linksDown = false;
        // The link comes up and its addresses are usable before the next Refresh.
        QTRY_VERIFY(
            QProcess::execute(u"sh"_s, {u"-c"_s, u"ip -br link show scan0 | grep -q ' UP '"_s})
            == 0);
    }
    const QPointer<QMessageBox> closing = dialog;
    s.window->cmdRefresh->click();
    QVERIFY(!s.window->failureDialog());
    QCOMPARE(s.devices.awaitRequests(1).size(), 1);
    QTRY_VERIFY(!closing);
}

void FailureWarningsTest::refreshAfterHelperRemedy()
{
    if (!Unprivileged::isOrdinaryUser()) {
        REQUIRE_ORDINARY_USER_RUNS();
        const Unprivileged::ScratchInstall install;
        QVERIFY(install.isValid());
        // Where file capabilities cannot be given, the remedy cannot be tried.
        SKIP_UNLESS_EMPTY(install.installHelper(true));
        QVERIFY(QFile::remove(install.helperPath()));

        QProcess child;
        Unprivileged::startAsNobody(child, install);
        QCOMPARE(Unprivileged::nextStep(child), u"missing"_s);
        QCOMPARE(install.installHelper(false), QString());
        child.write("\n");
        QCOMPARE(Unprivileged::nextStep(child), u"no capability"_s);
        QCOMPARE(install.giveCapability(), QString());
        child.write("\n");
        QVERIFY(Unprivileged::passes(child));
        return;
    }

    // Started by an ordinary user from an installation without the helper.
    const QString helper = Unprivileged::expectedHelper();
    Scanner s;
    s.open();
    QTRY_VERIFY(shownWarning(s));
    QMessageBox *dialog = shownWarning(s);
    QCOMPARE(dialog->text(), u"The scanner cannot listen for answers."_s);
    const QStringList advice {helper + u"\nbinds the port"_s, u"getcap "_s + helper,
                              u"sudo setcap cap_net_bind_service=ep "_s + helper};
    // A missing file gets no capability: the package that brings it back is named instead.
    for (const QString &word :
         {u"The helper is missing"_s, helper + u"\nbinds the port"_s,
          u"sudo apt install --reinstall vantrel-scan\n"_s, u"then press Refresh."_s})
        QVERIFY2(dialog->informativeText().contains(word), qPrintable(dialog->informativeText()));
    QVERIFY2(!dialog->informativeText().contains(u"setcap"_s),
             qPrintable(dialog->informativeText()));
    QVERIFY(!dialog->informativeText().contains(u"/usr/bin/vantrel-scanner"_s));
    QCOMPARE(s.devices.requests().size(), 0);

    // The helper is put in place, as a fresh build puts it: without its capability.
    Unprivileged::reachStep("missing");
    s.window->cmdRefresh->click();
    QCOMPARE(shownWarning(s), dialog);
    for (const QString &word : QStringList {u"lacks the capability"_s} + advice)
        QVERIFY2(dialog->informativeText().contains(word), qPrintable(dialog->informativeText()));

    // Then root gives it the capability, and a Refresh of the same window scans.
    Unprivileged::reachStep("no capability");
    const QPointer<QMessageBox> closing = dialog;
    s.window->cmdRefresh->click();
    QVERIFY(!s.window->failureDialog());
    const QList<QNetworkDatagram> requests = s.devices.awaitRequests(1);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].senderPort(), Discovery::ScannerPort);
    QTRY_VERIFY(!closing);
    QCOMPARE(Unprivileged::capabilitySets(), Unprivileged::noCapabilities());
}

QTEST_MAIN(FailureWarningsTest)
#include "tst_failurewarnings.moc"
